"""user32 stand-ins: message boxes, the modal dialog with its controls, the
message queue with the scripted user, window placement. The dialog's
controls come from the image's own "MainDialog" template; the queue, the
drains and the idle user behave as the headless layer's (see fake.h there), so
a script means the same to both runners."""

import collections
import os
import struct

from kernel32 import text
from machine import GuestCall
from pe_image import RT_DIALOG, RT_ICON_GROUP, dialog_controls

WM_SETTEXT, WM_PAINT, WM_INITDIALOG, WM_COMMAND = 0x000C, 0x000F, 0x0110, 0x0111
LAYER_SET_TEXT = 0x0400 + 0x7F00  # private: carries a scripted SetText to its control
BN_CLICKED, EN_CHANGE = 0, 0x0300
IDOK, IDCANCEL = 1, 2
IDC_CANCEL, IDC_START = 101, 102
WS_VISIBLE, WS_DISABLED, WS_TABSTOP = 0x10000000, 0x08000000, 0x00010000
PM_REMOVE, SW_HIDE, GCL_HICON, SWP_NOSIZE = 1, 0, -14, 1
SM_CXSCREEN, SM_CYSCREEN = 0, 1
REPAINT_LIMIT = 8  # an unvalidated paint comes again at most this often
DIALOG = 0x10000   # the dialog's window; control windows are DIALOG + id
ICON = 0x1C0


def s32(value):
    return value - (1 << 32) if value & 0x80000000 else value


class Control:
    def __init__(self, control_id, label, style):
        self.id = control_id
        self.text = label
        self.style = style
        self.visible = bool(style & WS_VISIBLE)
        self.enabled = not style & WS_DISABLED


class Action:
    """A scripted user action: ("text", id, text), ("press", id) or ("close",), due at a drain."""

    def __init__(self, kind, control_id=0, label="", at_drain=0):
        self.kind = kind
        self.id = control_id
        self.text = label
        self.at_drain = at_drain
        self.posted = False


def escaped(value):
    out = []
    for c in value:
        code = ord(c)
        out.append({"\r": "\\r", "\n": "\\n", "\t": "\\t"}.get(c) or
                   (f"\\x{code:02X}" if code < 0x20 or code == 0x7F else c))
    return "".join(out)


class User:
    def __init__(self, print_line):
        self.print_line = print_line
        self.running = self.ended = False
        self.result = 0
        self.procedure = 0
        self.template = []
        self.controls = {}
        self.caption = ""
        self.focus = 0
        self.class_icon = 0
        self.idle_count = self.repaints = 0
        self.paint_pending = False
        self.queue = collections.deque()
        self.script = []
        self.dropped = []
        self.typed = []
        self.drains = 0
        self.default_press = IDC_START
        self.screen = (1024, 768)
        self.dialog_rect = [329, 315, 695, 453]

    def post(self, window, message, wparam=0, lparam=0):
        self.queue.append((window, message, wparam & 0xFFFFFFFF, lparam & 0xFFFFFFFF))

    def post_action(self, action):
        if action.kind == "close":
            if not self.running:
                return self.dropped.append(action)
            return self.post(DIALOG, WM_COMMAND, IDCANCEL, 0)
        control = self.controls.get(action.id)
        if not self.running or not control or not control.visible or not control.enabled:
            return self.dropped.append(action)
        if action.kind == "press":
            self.post(DIALOG, WM_COMMAND, action.id | BN_CLICKED << 16, DIALOG + action.id)
        else:
            self.typed.append(action.text)
            self.post(DIALOG + action.id, LAYER_SET_TEXT, 0, len(self.typed) - 1)

    def post_due(self, drain):
        """Posts every action due by `drain`; true if that queued anything."""
        before = len(self.queue)
        for action in self.script:
            if not action.posted and action.at_drain <= drain:
                action.posted = True
                self.post_action(action)
        return len(self.queue) > before

    def post_paint_if_pending(self):
        if not self.running or not self.paint_pending or self.repaints >= REPAINT_LIMIT:
            return False
        self.paint_pending = False
        self.repaints += 1
        self.post(DIALOG, WM_PAINT)
        return True

    def idle(self):
        """What the user does when the dialog's own loop has nothing to do."""
        self.idle_count += 1
        button = self.controls.get(self.default_press)
        if self.idle_count == 1 and button and button.visible and button.enabled:
            self.post(DIALOG, WM_COMMAND, self.default_press | BN_CLICKED << 16, DIALOG + self.default_press)
        elif self.idle_count <= 2:
            self.post(DIALOG, WM_COMMAND, IDCANCEL, 0)
        else:
            self.end(-1)

    def end(self, result):
        self.ended = True
        self.result = result

    def control_of(self, window):
        return self.controls.get(window - DIALOG) if self.running and DIALOG < window <= DIALOG + 0xFFFF else None

    def live_dialog(self, window):
        return self.running and window == DIALOG


def _window_proc(m, message, wparam, lparam):
    """The dialog manager's handling of a message for the dialog: the procedure, then its defaults."""
    u = m.world.user
    handled = yield GuestCall(u.procedure, DIALOG, message, wparam, lparam)
    if message == WM_SETTEXT and not handled:
        u.caption = text(m, lparam) or ""
    if message == WM_PAINT and handled:
        u.paint_pending = True  # not validated: it comes again
    return handled


def _dispatch(m, window, message, wparam, lparam):
    u = m.world.user
    if u.live_dialog(window):
        return (yield from _window_proc(m, message, wparam, lparam))
    control = u.control_of(window)
    if control and message == LAYER_SET_TEXT:
        control.text = u.typed[lparam]
        return (yield from _window_proc(m, WM_COMMAND, control.id | EN_CHANGE << 16, window))
    return 0  # the thread's own messages and dead windows: nobody takes them


def _resource_name(m, address):
    return text(m, address) if address > 0xFFFF else None


# ---------------------------------------------------------------- dialogs

def DialogBoxParamA(m, instance, template, owner, procedure, init):
    u = m.world.user
    name = _resource_name(m, template)
    resource = m.image.resource(RT_DIALOG, name) if name and instance == m.base else None
    if not resource or name.lower() != "maindialog" or not procedure or u.running:
        return 0xFFFFFFFF
    u.running, u.ended, u.result, u.procedure = True, False, 0, procedure
    u.caption, u.focus, u.idle_count, u.repaints, u.paint_pending = "Vemix Self Extract", 0, 0, 0, False
    u.template = dialog_controls(resource)
    u.controls = {cid: Control(cid, label, style) for cid, _, label, style in u.template}
    if (yield from _window_proc(m, WM_INITDIALOG, 0, init)):
        u.focus = next((c.id for c in (u.controls[cid] for cid, *_ in u.template)
                        if c.style & WS_TABSTOP and c.visible and c.enabled), u.focus)
    if not u.ended:
        yield from _window_proc(m, WM_PAINT, 0, 0)
    while not u.ended:
        if u.queue or ((u.post_due(u.drains) or u.post_paint_if_pending()) and u.queue):
            yield from _dispatch(m, *u.queue.popleft())
        else:
            u.idle()
    u.running = False
    return u.result


def EndDialog(m, dialog, result):
    u = m.world.user
    if not u.live_dialog(dialog):
        return 0
    u.end(result)
    return 1


def GetDlgItem(m, dialog, control_id):
    u = m.world.user
    return DIALOG + control_id if u.live_dialog(dialog) and control_id in u.controls else 0


def GetDlgItemTextA(m, dialog, control_id, buffer, size):
    u = m.world.user
    size = s32(size)
    control = u.controls.get(control_id) if u.live_dialog(dialog) else None
    if not buffer or size <= 0:
        return 0
    value = os.fsencode(control.text)[:size - 1] if control else b""
    m.write(buffer, value + b"\0")
    return len(value)


def SetDlgItemTextA(m, dialog, control_id, label):
    u = m.world.user
    control = u.controls.get(control_id) if u.live_dialog(dialog) else None
    if not control:
        return 0
    control.text = text(m, label) or ""
    return 1


def SendMessageA(m, window, message, wparam, lparam):
    u = m.world.user
    if u.live_dialog(window):
        return (yield from _window_proc(m, message, wparam, lparam))
    control = u.control_of(window)
    if control and message == WM_SETTEXT:
        control.text = text(m, lparam) or ""
        return 1
    return 0


def ShowWindow(m, window, command):
    control = m.world.user.control_of(window)
    if not control:
        return 0
    was_visible = control.visible
    control.visible = command != SW_HIDE
    return int(was_visible)


def EnableWindow(m, window, enable):
    control = m.world.user.control_of(window)
    if not control:
        return 0
    was_disabled = not control.enabled
    control.enabled = bool(enable)
    return int(was_disabled)


def SetFocus(m, window):
    u = m.world.user
    previous = DIALOG + u.focus if u.focus else 0
    if not window:
        u.focus = 0
        return previous
    control = u.control_of(window)
    if not control:
        return 0
    u.focus = control.id
    return previous


def LoadIconA(m, instance, name):
    label = _resource_name(m, name)
    found = label and instance == m.base and m.image.resource(RT_ICON_GROUP, label) is not None
    return ICON if found and label.lower() == "mainicon" else 0


def SetClassLongA(m, window, index, value):
    u = m.world.user
    if not u.live_dialog(window) or s32(index) != GCL_HICON:
        return 0
    previous, u.class_icon = u.class_icon, value
    return previous


# ---------------------------------------------------------------- placement

def GetSystemMetrics(m, index):
    return {SM_CXSCREEN: m.world.user.screen[0], SM_CYSCREEN: m.world.user.screen[1]}.get(index, 0)


def GetWindowRect(m, window, rect):
    u = m.world.user
    if not u.live_dialog(window) or not rect:
        return 0
    m.write(rect, struct.pack("<4i", *u.dialog_rect))
    return 1


def SetWindowPos(m, window, after, x, y, cx, cy, flags):
    u = m.world.user
    if not u.live_dialog(window):
        return 0
    r = u.dialog_rect
    width, height = (r[2] - r[0], r[3] - r[1]) if flags & SWP_NOSIZE else (s32(cx), s32(cy))
    u.dialog_rect = [s32(x), s32(y), s32(x) + width, s32(y) + height]
    return 1


# ---------------------------------------------------------------- message boxes and the queue

def MessageBoxA(m, owner, label, caption, kind):
    """Printed as it appears; returns IDOK at once and runs no modal loop."""
    u = m.world.user
    u.print_line(f"box: {escaped(text(m, caption) or '')} | {escaped(text(m, label) or '')}")
    return IDOK


def PeekMessageA(m, message, window, first, last, remove):
    u = m.world.user
    if u.queue or u.post_paint_if_pending() or (remove == PM_REMOVE and u.post_due(u.drains + 1)):
        m.write(message, struct.pack("<7I", *u.queue[0], 0, 0, 0))
        if remove == PM_REMOVE:
            u.queue.popleft()
        return 1
    if remove == PM_REMOVE:
        u.drains += 1
    return 0


def TranslateMessage(m, message):
    m.read(message, 16)
    return 0


def DispatchMessageA(m, message):
    return (yield from _dispatch(m, *struct.unpack("<4I", m.read(message, 16))))
