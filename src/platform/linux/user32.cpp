// Headless user32: message boxes, the modal dialog with its controls, the
// message queue with scripted user actions, and window placement. Painting
// calls live in gdi32.cpp.
#include <strings.h>

#include <algorithm>
#include <deque>

#include "platform/linux/world.h"
#include "ui/resources/control_ids.h"

namespace fakewin {
namespace {

// Simulates the dialog manager, the message queue and the controls of one modal dialog without a
// screen. DialogBoxParamA builds the controls from the template, sends WM_INITDIALOG and a first
// WM_PAINT, then dispatches messages until EndDialog marks the dialog ended. When the queue is
// empty it posts scripted actions that are due, then an outstanding paint, and failing both lets
// IdleDialog press the default button or close. PeekMessageA serves loops inside the procedure
// from the same queue and counts the drains that time the script. The state sits in one static
// UserWorld, and control handles resolve only while the dialog runs.
constexpr uint32_t WsVisible = 0x10000000, WsDisabled = 0x08000000;
constexpr WORD BnClicked = 0, EnChange = 0x0300;
// Private message that carries a scripted SetText to its control; lParam
// indexes UserWorld::typed.
constexpr UINT LayerSetText = WM_USER + 0x7F00;
// A paint the procedure left unvalidated (it returned TRUE) comes again this
// many times at most, so a GetDC that always fails cannot hang a test.
constexpr int RepaintLimit = 8;

const uintptr_t DialogHandle = 0x10000;  // controls are DialogHandle + id

struct Pending {
    UserAction action;
    // Set whether the action was queued or dropped, so later drains pass over it.
    bool posted = false;
};

struct UserWorld {
    std::vector<MessageBoxRecord> boxes;
    std::function<void(const MessageBoxRecord&)> onBox;

    // The dialog that runs or ran last.
    bool running = false;
    // Stops the modal loop. The running flag stays true until that loop exits, so code after
    // EndDialog in the same procedure call can still reach the controls.
    bool ended = false;
    INT_PTR result = 0;
    // Holds each accepted EndDialog call, so a test can see a second one that replaced the result.
    std::vector<INT_PTR> endCalls;
    DLGPROC procedure = nullptr;
    std::vector<ControlState> controls;
    std::string caption;
    int focus = 0;
    HICON classIcon = nullptr;
    int idleCount = 0;
    int repaints = 0;
    bool paintPending = false;

    // The thread's queue and the script.
    std::deque<MSG> queue;
    std::vector<Pending> script;
    std::vector<UserAction> dropped;
    // Messages carry an index into this list and not a pointer, because appending can move the
    // strings.
    std::vector<std::string> typed;
    int drains = 0;
    std::function<void(int)> onDrain;
    int defaultPress = IDC_START;
    std::vector<DispatchedMessage> dispatched;
    bool haveTranslated = false;
    // Copy of the message last given to TranslateMessage, which DispatchMessageA compares with its
    // own.
    MSG translated{};

    int screenWidth = 1024, screenHeight = 768;
    // This is 366 by 138 pixels, centred on the default screen: (1024 - 366) / 2 = 329 and (768 -
    // 138) / 2 = 315.
    RECT dialogRect{329, 315, 695, 453};
    std::vector<WindowPosRecord> positions;
};

UserWorld& U() {
    static UserWorld world;
    return world;
}

HWND DialogHwnd() { return reinterpret_cast<HWND>(DialogHandle); }
HWND ControlHwnd(int id) { return reinterpret_cast<HWND>(DialogHandle + static_cast<uintptr_t>(id)); }
bool IsLiveDialog(HWND window) { return U().running && window == DialogHwnd(); }

ControlState* FindControl(int id) {
    for (ControlState& c : U().controls)
        if (c.id == id) return &c;
    return nullptr;
}

// The control behind a window handle of the running dialog, or null.
ControlState* ControlOf(HWND window) {
    if (!U().running) return nullptr;
    auto value = reinterpret_cast<uintptr_t>(window);
    // Control handles run from 0x10001 to 0x1FFFF, so id 5 is 0x10005. The dialog's own handle is
    // no control, and the range check comes before the difference is narrowed to int.
    if (value <= DialogHandle || value > DialogHandle + 0xFFFF) return nullptr;
    return FindControl(static_cast<int>(value - DialogHandle));
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    U().queue.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
}

// The id fills the low word and the code the high word: id 5 with EnChange gives 0x03000005. A
// click has code 0, which leaves the bare id.
WPARAM CommandParam(int id, WORD code) { return static_cast<WPARAM>(static_cast<WORD>(id)) | WPARAM(code) << 16; }

// Turns one scripted action into the message a real user would cause, or
// drops it when its control cannot take input.
void PostAction(const UserAction& action) {
    if (action.kind == UserAction::Close) {
        if (!U().running) return U().dropped.push_back(action);
        return Post(DialogHwnd(), WM_COMMAND, IDCANCEL, 0);
    }
    ControlState* control = FindControl(action.id);
    // The control is judged when the action falls due, not when it was scripted. One that is
    // hidden or disabled at that moment loses the action for good, even if it is enabled later.
    if (!U().running || !control || !control->visible || !control->enabled) return U().dropped.push_back(action);
    if (action.kind == UserAction::Press) {
        Post(DialogHwnd(), WM_COMMAND, CommandParam(action.id, BnClicked),
             reinterpret_cast<LPARAM>(ControlHwnd(action.id)));
    } else {
        U().typed.push_back(action.text);
        Post(ControlHwnd(action.id), LayerSetText, 0, static_cast<LPARAM>(U().typed.size() - 1));
    }
}

// Posts every action due by drain `drain`, in script order; true if that put
// anything into the queue (dropped actions put nothing).
bool PostDue(int drain) {
    size_t before = U().queue.size();
    // PostAction queues or records and calls no hook, so the script cannot grow under this loop.
    for (Pending& p : U().script) {
        if (p.posted || p.action.atDrain > drain) continue;
        p.posted = true;
        PostAction(p.action);
    }
    return U().queue.size() > before;
}

bool PostPaintIfPending() {
    // The repaint count starts at zero for each dialog. With the paint that DialogBoxParamA sends
    // itself, a procedure that keeps returning TRUE gets at most nine paints from this layer.
    if (!U().running || !U().paintPending || U().repaints >= RepaintLimit) return false;
    U().paintPending = false;
    ++U().repaints;
    Post(DialogHwnd(), WM_PAINT, 0, 0);
    return true;
}

bool PopMessage(MSG* msg) {
    if (U().queue.empty()) return false;
    *msg = U().queue.front();
    U().queue.pop_front();
    return true;
}

// The dialog manager's handling of a message for the dialog window: the
// procedure first, then the defaults this layer knows.
LRESULT DialogWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR handled = U().procedure(DialogHwnd(), message, wParam, lParam);
    // The caption changes only when the procedure returns 0, so a procedure that handles
    // WM_SETTEXT itself keeps the old one.
    if (message == WM_SETTEXT && !handled) U().caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
    if (message == WM_PAINT && handled) U().paintPending = true;  // not validated: it comes again
    return handled;
}

// What the modal loop does when its queue is empty and nothing is due.
void IdleDialog() {
    // The count covers the whole dialog and does not restart when messages arrive. The first idle
    // presses the default button, or cancels if it cannot be pressed; the second cancels; the
    // third ends the dialog with -1. A procedure that ignores both messages therefore cannot keep
    // the loop running.
    int idle = ++U().idleCount;
    const ControlState* button = FindControl(U().defaultPress);
    if (idle == 1 && button && button->visible && button->enabled) {
        Post(DialogHwnd(), WM_COMMAND, CommandParam(U().defaultPress, BnClicked),
             reinterpret_cast<LPARAM>(ControlHwnd(U().defaultPress)));
    } else if (idle <= 2) {
        Post(DialogHwnd(), WM_COMMAND, IDCANCEL, 0);
    } else {
        EndDialog(DialogHwnd(), -1);
    }
}

// Resets what belongs to a single run. The queue, the script, the drain count and the class icon
// carry over to a second dialog until ResetUser32.
void StartDialog(DLGPROC procedure) {
    UserWorld& u = U();
    u.running = true;
    u.ended = false;
    u.result = 0;
    u.endCalls.clear();
    u.procedure = procedure;
    u.caption = MainDialogCaption;
    u.focus = 0;
    u.idleCount = 0;
    u.repaints = 0;
    u.paintPending = false;
    u.controls.clear();
    for (const TemplateControl& t : MainDialogTemplate())
        u.controls.push_back({t.id, t.text, (t.style & WsVisible) != 0, (t.style & WsDisabled) == 0});
}

// Focus the dialog manager gives when WM_INITDIALOG returns TRUE: the first
// control that takes the tab key.
void DefaultFocus() {
    for (const TemplateControl& t : MainDialogTemplate()) {
        const ControlState* c = FindControl(t.id);
        // The bit is WS_TABSTOP. The prompt's 0x50020000 lacks it and the edit's 0x50810080 has
        // it, so the edit gets the focus unless WM_INITDIALOG hid or disabled it; then the Start
        // button is next. The lookup cannot be null, as StartDialog filled the controls from this
        // same template.
        if ((t.style & 0x00010000) && c->visible && c->enabled) {
            U().focus = t.id;
            return;
        }
    }
}

}  // namespace

// The order matters: DefaultFocus walks it to find the first control for the focus.
const std::vector<TemplateControl>& MainDialogTemplate() {
    static const std::vector<TemplateControl> controls = {
        {IDC_PROMPT, "static", "Extract To:", 0x50020000},
        {IDC_DESTDIR, "edit", "", 0x50810080},
        {IDC_BANNER, "static", "", 0x50020000},
        {IDC_START, "button", "&Start", 0x50010001},
        {IDC_CANCEL, "button", "&Cancel", 0x50010000},
        {IDC_ABOUT, "button", "&About", 0x50010000},
        {IDC_CREDIT, "static", "Vemix SelfExtract by Vemix Software", 0x50020002},
    };
    return controls;
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return U().boxes; }
void OnMessageBox(std::function<void(const MessageBoxRecord&)> hook) { U().onBox = std::move(hook); }
void Script(const UserAction& action) { U().script.push_back({action}); }
void DefaultPress(int id) { U().defaultPress = id; }
void PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { Post(window, message, wParam, lParam); }
const std::vector<ControlState>& Controls() { return U().controls; }
// Still answers after the dialog has ended, so final texts can be read. The pointer is good until
// the next dialog or a reset refills the list.
const ControlState* Control(int id) { return FindControl(id); }
HWND DialogWindow() { return DialogHwnd(); }
std::string DialogCaption() { return U().caption; }
int FocusedControlId() { return U().focus; }
bool DialogRunning() { return U().running; }
INT_PTR LastDialogResult() { return U().result; }
std::vector<INT_PTR> EndDialogCalls() { return U().endCalls; }
HICON LastClassIcon() { return U().classIcon; }
int QueueDrainCount() { return U().drains; }
void OnDrain(std::function<void(int drain)> hook) { U().onDrain = std::move(hook); }
std::vector<UserAction> DroppedActions() { return U().dropped; }
const std::vector<DispatchedMessage>& Dispatched() { return U().dispatched; }
void SetScreenSize(int width, int height) {
    U().screenWidth = width;
    U().screenHeight = height;
}
void SetDialogRect(RECT rect) { U().dialogRect = rect; }
const std::vector<WindowPosRecord>& WindowPositions() { return U().positions; }
void ResetUser32() { U() = UserWorld{}; }

}  // namespace fakewin

using namespace fakewin;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    U().boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    // The box is recorded first, so the hook already finds it in MessageBoxes().
    if (U().onBox) U().onBox(U().boxes.back());
    return IDOK;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND, DLGPROC procedure, LPARAM init) {
    bool named = reinterpret_cast<uintptr_t>(templateName) > 0xFFFF;
    // A pointer value up to 0xFFFF is a resource number and not text, so it must be ruled out
    // before strcasecmp reads it. A call made while a dialog runs is refused before StartDialog
    // could wipe that dialog's state.
    if (!named || strcasecmp(templateName, "MainDialog") != 0 || !procedure || U().running) return -1;
    StartDialog(procedure);
    // Returning FALSE leaves the focus where the procedure put it; TRUE overrides it.
    if (DialogWindowProc(WM_INITDIALOG, 0, init)) DefaultFocus();
    if (!U().ended) DialogWindowProc(WM_PAINT, 0, 0);
    while (!U().ended) {
        MSG msg;
        // Queued messages go first, then due actions, then a repaint. This loop does not count
        // drains, so it asks for actions due by the number already completed, and those set for
        // drain 0 can arrive here.
        if (PopMessage(&msg) || ((PostDue(U().drains) || PostPaintIfPending()) && PopMessage(&msg))) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            IdleDialog();
        }
    }
    U().running = false;
    return U().result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    // Nothing is torn down here. The modal loop notices the flag after the current message
    // returns, and messages still queued stay for the thread's later loops.
    if (!IsLiveDialog(dialog)) return FALSE;
    U().ended = true;
    U().result = result;
    U().endCalls.push_back(result);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    return IsLiveDialog(dialog) && FindControl(id) ? ControlHwnd(id) : nullptr;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    const ControlState* control = IsLiveDialog(dialog) ? FindControl(id) : nullptr;
    if (!buffer || size <= 0) return 0;
    // Emptied before the control is checked, so a missing control leaves a valid empty string.
    buffer[0] = 0;
    if (!control) return 0;
    // The size includes the terminator: a buffer of 4 receives "Ext" from "Extract To:" and the
    // result is 3. The size check above keeps size - 1 from going negative.
    size_t n = std::min(control->text.size(), static_cast<size_t>(size - 1));
    control->text.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    ControlState* control = IsLiveDialog(dialog) ? FindControl(id) : nullptr;
    if (!control) return FALSE;
    control->text = text ? text : "";
    // Old offsets could lie beyond the new text.
    control->selStart = control->selEnd = 0;
    return TRUE;
}

// EM_SETSEL as Windows takes it: a start of -1 only drops the selection, an
// end of -1 means the end of the text, and both are cut to the text.
static void SetSelection(ControlState& control, WPARAM start, LPARAM end) {
    int length = static_cast<int>(control.text.size());
    // The cast matters because WPARAM is unsigned, and a -1 is recognised only after narrowing to
    // int. For a text of 5 characters, 0 and -1 select 0 to 5, and 2 and 99 select 2 to 5.
    if (static_cast<int>(start) == -1) {
        control.selStart = control.selEnd;
        return;
    }
    int last = static_cast<int>(end) == -1 ? length : static_cast<int>(end);
    control.selStart = std::min(static_cast<int>(start) < 0 ? length : static_cast<int>(start), length);
    control.selEnd = std::min(last < 0 ? length : last, length);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs the procedure at once, bypassing the queue and the dispatched record, so it can be
    // entered again from inside itself.
    if (IsLiveDialog(window)) return DialogWindowProc(message, wParam, lParam);
    ControlState* control = ControlOf(window);
    if (control && message == WM_SETTEXT) {
        control->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        control->selStart = control->selEnd = 0;
        return TRUE;
    }
    if (control && message == EM_SETSEL) SetSelection(*control, wParam, lParam);
    return 0;
}

BOOL ShowWindow(HWND window, int command) {
    ControlState* control = ControlOf(window);
    if (!control) return FALSE;
    // The result is the former state and not success, so FALSE can also mean that the control was
    // hidden.
    BOOL wasVisible = control->visible ? TRUE : FALSE;
    control->visible = command != SW_HIDE;
    return wasVisible;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    ControlState* control = ControlOf(window);
    if (!control) return FALSE;
    // The sense is reversed from ShowWindow: TRUE means the control was disabled before.
    BOOL wasDisabled = control->enabled ? FALSE : TRUE;
    control->enabled = enable != FALSE;
    return wasDisabled;
}

HWND SetFocus(HWND window) {
    HWND previous = U().focus ? ControlHwnd(U().focus) : nullptr;
    if (!window) {
        U().focus = 0;
        return previous;
    }
    ControlState* control = ControlOf(window);
    // An unknown window leaves the focus unchanged, while a null window clears it.
    if (!control) return nullptr;
    U().focus = control->id;
    return previous;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    bool named = reinterpret_cast<uintptr_t>(name) > 0xFFFF;
    return named && strcasecmp(name, "MainIcon") == 0 ? reinterpret_cast<HICON>(uintptr_t{0x1C0}) : nullptr;
}

DWORD SetClassLongA(HWND window, int index, LONG value) {
    if (!IsLiveDialog(window) || index != GCL_HICON) return 0;
    auto previous = static_cast<DWORD>(reinterpret_cast<uintptr_t>(U().classIcon));
    // Going through DWORD fills the upper half of a 64-bit handle with zeros; a negative LONG
    // widened directly would fill it with ones.
    U().classIcon = reinterpret_cast<HICON>(static_cast<uintptr_t>(static_cast<DWORD>(value)));
    return previous;
}

int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return U().screenWidth;
    if (index == SM_CYSCREEN) return U().screenHeight;
    return 0;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!IsLiveDialog(window) || !rect) return FALSE;
    *rect = U().dialogRect;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    U().positions.push_back({window, after, x, y, cx, cy, flags});
    if (!IsLiveDialog(window)) return FALSE;
    RECT& r = U().dialogRect;
    // With SWP_NOSIZE the old extent is kept: moving the default rectangle to 0, 0 gives 0, 0,
    // 366, 138.
    LONG width = (flags & SWP_NOSIZE) ? r.right - r.left : cx;
    LONG height = (flags & SWP_NOSIZE) ? r.bottom - r.top : cy;
    r = RECT{x, y, x + width, y + height};
    return TRUE;
}

// The stub's own loops come through here. See fake.h for how drains are
// counted and when scripted actions arrive.
BOOL PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT remove) {
    // The drain under way is number drains + 1, as the count rises only once the queue is found
    // empty. An action set for drain 1 thus arrives during the first drain. Looking with
    // PM_NOREMOVE neither releases actions nor counts.
    if (!U().queue.empty() || PostPaintIfPending() || (remove == PM_REMOVE && PostDue(U().drains + 1))) {
        *msg = U().queue.front();
        if (remove == PM_REMOVE) U().queue.pop_front();
        return TRUE;
    }
    if (remove == PM_REMOVE) {
        ++U().drains;
        // Messages the hook posts wait for the next call, because this one still reports an empty
        // queue.
        if (U().onDrain) U().onDrain(U().drains);
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    U().haveTranslated = true;
    U().translated = *msg;
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    const MSG& t = U().translated;
    bool translated = U().haveTranslated && t.hwnd == msg->hwnd && t.message == msg->message &&
                      t.wParam == msg->wParam && t.lParam == msg->lParam;
    // Cleared before dispatching, because the procedure may run a message loop of its own. One
    // TranslateMessage therefore vouches for one dispatch.
    U().haveTranslated = false;
    U().dispatched.push_back({msg->hwnd, msg->message, msg->wParam, msg->lParam, translated});
    if (IsLiveDialog(msg->hwnd)) return DialogWindowProc(msg->message, msg->wParam, msg->lParam);
    ControlState* control = ControlOf(msg->hwnd);
    if (control && msg->message == LayerSetText) {
        // The text is in place before the change notice goes out, so the procedure reads the new
        // text while handling it.
        control->text = U().typed[static_cast<size_t>(msg->lParam)];
        return DialogWindowProc(WM_COMMAND, CommandParam(control->id, EnChange), reinterpret_cast<LPARAM>(msg->hwnd));
    }
    return 0;  // the thread's own messages (WM_QUIT among them) and dead windows: nobody takes them
}
