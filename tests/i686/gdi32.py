"""Drawing stand-ins: gdi32 and the painting calls of user32. Nothing is
rendered; the stand-ins keep what the end-of-run check needs: which device
contexts are out, which brushes and fonts live, what each context has
selected (an object still selected cannot be deleted, as on Windows)."""

import struct

from kernel32 import text
from user32 import s32

STOCK_BRUSH, SYSTEM_FONT = 0x0B00, 0x0F00
FACE_COLOUR, COLOR_BTNFACE = 0x00D4D0C8, 15
BF_LEFT, BF_TOP, BF_RIGHT, BF_BOTTOM, BF_ADJUST = 1, 2, 4, 8, 0x2000
DT_CALCRECT, DT_END_ELLIPSIS = 0x400, 0x8000
CHAR_WIDTH, LINE_HEIGHT = 6, 13
LOGPIXELSY = 90


class Gdi:
    def __init__(self):
        self.dcs = {}      # open device context -> {"brush": ..., "font": ...}
        self.brushes = {}  # live brush -> colour
        self.fonts = {}    # live font -> face name
        self.origins = {}  # device context, brush or font -> where the guest made it
        self.next_dc, self.next_brush, self.next_font = 0xDC01, 0x3001, 0x4001
        self.dpi = 96      # what GetDeviceCaps(LOGPIXELSY) reports

    def selected_anywhere(self, handle):
        return any(handle in state.values() for state in self.dcs.values())


def GetDC(m, window):
    gdi = m.world.gdi
    dc, gdi.next_dc = gdi.next_dc, gdi.next_dc + 1
    gdi.dcs[dc] = {"brush": STOCK_BRUSH, "font": SYSTEM_FONT}
    gdi.origins[dc] = m.caller()
    return dc


def ReleaseDC(m, window, dc):
    return 1 if m.world.gdi.dcs.pop(dc, None) is not None else 0


def DrawIcon(m, dc, x, y, icon):
    return int(dc in m.world.gdi.dcs and bool(icon))


def DrawEdge(m, dc, rect, edge, flags):
    left, top, right, bottom = struct.unpack("<4i", m.read(rect, 16))
    if flags & BF_ADJUST:
        width = (1 if edge & 0x3 else 0) + (1 if edge & 0xC else 0)
        left += width if flags & BF_LEFT else 0
        top += width if flags & BF_TOP else 0
        right -= width if flags & BF_RIGHT else 0
        bottom -= width if flags & BF_BOTTOM else 0
        m.write(rect, struct.pack("<4i", left, top, right, bottom))
    return int(dc in m.world.gdi.dcs)


def DrawTextExA(m, dc, label, length, rect, format_, parameters):
    """DT_CALCRECT on one line: the text's extent from the rectangle's left and
    top, cut to the rectangle with DT_END_ELLIPSIS."""
    length = s32(length)
    count = len(text(m, label)) if length < 0 else len(m.read(label, length))
    left, top, right, bottom = struct.unpack("<4i", m.read(rect, 16))
    if format_ & DT_CALCRECT:
        measured = left + CHAR_WIDTH * count
        right = min(measured, right) if format_ & DT_END_ELLIPSIS else measured
        m.write(rect, struct.pack("<4i", left, top, right, top + LINE_HEIGHT))
    return LINE_HEIGHT if dc in m.world.gdi.dcs else 0


def GetSysColor(m, index):
    return FACE_COLOUR if index == COLOR_BTNFACE else 0


def CreateFontA(m, height, width, escapement, orientation, weight, italic, underline, strike_out, charset,
                out_precision, clip_precision, quality, pitch_and_family, face):
    gdi = m.world.gdi
    font, gdi.next_font = gdi.next_font, gdi.next_font + 1
    gdi.fonts[font] = text(m, face) or ""
    gdi.origins[font] = m.caller()
    return font


def CreateSolidBrush(m, colour):
    gdi = m.world.gdi
    brush, gdi.next_brush = gdi.next_brush, gdi.next_brush + 1
    gdi.brushes[brush] = colour
    gdi.origins[brush] = m.caller()
    return brush


def SelectObject(m, dc, handle):
    gdi = m.world.gdi
    state = gdi.dcs.get(dc)
    slot = None
    if state is not None:
        slot = "brush" if handle == STOCK_BRUSH or handle in gdi.brushes else \
            "font" if handle == SYSTEM_FONT or handle in gdi.fonts else None
    if not slot:
        return 0
    previous, state[slot] = state[slot], handle
    return previous


def PatBlt(m, dc, x, y, width, height, rop):
    return int(dc in m.world.gdi.dcs)


def DeleteObject(m, handle):
    gdi = m.world.gdi
    if gdi.selected_anywhere(handle):
        return 0
    return int(gdi.brushes.pop(handle, None) is not None or gdi.fonts.pop(handle, None) is not None)


def SetBkColor(m, dc, colour):
    return 0x00FFFFFF if dc in m.world.gdi.dcs else 0xFFFFFFFF


def GetDeviceCaps(m, dc, index):
    """Only the DPI is asked for; a context that is not out gives 0, as on Windows."""
    gdi = m.world.gdi
    return gdi.dpi if dc in gdi.dcs and index == LOGPIXELSY else 0
