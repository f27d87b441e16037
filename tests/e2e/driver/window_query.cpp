/*
 * Finds another process's windows through the window manager and turns what they show into text
 * lines. The searches collect handles, the Is... tests tell a message box from the main dialog by
 * class and control ids, and the Describe... functions build their lines from both. Window and
 * control texts go through ReadText, which sends messages with a time limit, so a busy program
 * costs a wait but not a hang. Nothing is cached: each call looks at the windows as they are at
 * that moment.
 */
#include "window_query.h"

#include <cstdio>

namespace drv {

constexpr const char* DialogClass = "#32770";  // dialogs and message boxes alike

// Not SMTO_ABORTIFHUNG: Wine counts a program as hung when it has not read
// its queue for five seconds, which a program still starting up on a busy
// machine easily has not; the read would then come back empty at once.
std::string ReadText(HWND window, bool* ok) {
    DWORD_PTR length = 0;
    // The limit holds per message, and a read sends two, so one call can wait up to twice
    // SendLimitMs, 20 seconds.
    bool answered = SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, SendLimitMs, &length);
    std::string text;
    if (answered) {
        // Room for the terminator, which WM_GETTEXTLENGTH does not count; an empty text still gets
        // a buffer of 2.
        std::vector<char> buffer(length + 2);
        DWORD_PTR copied = 0;
        answered = SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                                       SMTO_NORMAL, SendLimitMs, &copied);
        if (answered) text.assign(buffer.data(), copied);
    }
    if (ok) *ok = answered;
    return text;
}

std::string QuotedText(HWND window) {
    bool answered = false;
    std::string text = ReadText(window, &answered);
    // Keeps an empty text, shown as a pair of quotes, apart from a program that did not answer.
    return answered ? Quoted(text) : "<no answer>";
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The mask makes an id of -1 come out as 65535, the same value as MessageBoxTextId.
int ControlId(HWND window) { return static_cast<int>(GetWindowLongPtrA(window, GWLP_ID)) & 0xFFFF; }

namespace {

struct TopSearch {
    DWORD processId;     // wanted owner, or 0 for any
    DWORD excludeA, excludeB;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TopSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (!IsWindowVisible(window)) return TRUE;
    // A nonzero processId selects by owner and the exclusions play no part; with 0, every visible
    // window counts except those of the two excluded processes.
    if (search->processId ? owner == search->processId
                          : owner != search->excludeA && owner != search->excludeB)
        search->found.push_back(window);
    // Returning FALSE would end the enumeration at this window.
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<std::vector<HWND>*>(data);
    found->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopWindows(DWORD processId) {
    TopSearch search{processId, 0, 0, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> ForeignWindows(DWORD excludeA, DWORD excludeB) {
    TopSearch search{0, excludeA, excludeB, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    // EnumChildWindows also descends into the children of children, hence the filter by parent
    // below.
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
    std::vector<HWND> direct;  // grandchildren are none of our business
    for (HWND child : found)
        if (GetParent(child) == parent) direct.push_back(child);
    return direct;
}

static bool IsDialogWindow(HWND window) { return ClassOf(window) == DialogClass; }

bool IsMessageBox(HWND window) { return IsDialogWindow(window) && GetDlgItem(window, MessageBoxTextId); }

bool IsMainDialog(HWND window) {
    // A box that had both ids would count as a message box, so no window passes both tests.
    return IsDialogWindow(window) && GetDlgItem(window, MainDialogMarkerId) && !IsMessageBox(window);
}

// The process's visible top-level dialogs, front to back. The server picks
// them out by class, so a look costs a few requests rather than a few per
// top-level window: the benchmark looks for the result box every few
// milliseconds while the program under test is working.
static std::vector<HWND> TopDialogs(DWORD processId) {
    std::vector<HWND> found;
    // Each search resumes behind the window found last; null starts at the front and also marks
    // the end.
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, DialogClass, nullptr)) != nullptr;) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) found.push_back(window);
    }
    return found;
}

HWND FindMainDialog(DWORD processId) {
    // TopDialogs goes front to back, so with several matches the frontmost one wins.
    for (HWND window : TopDialogs(processId))
        if (IsMainDialog(window)) return window;
    return nullptr;
}

HWND FindMessageBox(DWORD processId) {
    for (HWND window : TopDialogs(processId))
        if (IsMessageBox(window)) return window;
    return nullptr;
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in first.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that byte 0xE9 prints as \xE9; as a negative char it would be widened to
    // \xFFFFFFE9.
    for (unsigned char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::vector<std::string> DescribeControls(HWND dialog) {
    std::vector<std::string> lines;
    HWND focus = FocusOf(dialog);
    for (HWND control : Children(dialog)) {
        char line[64];
        std::snprintf(line, sizeof line, "control %d %s ", ControlId(control), ClassOf(control).c_str());
        // The text is appended outside the fixed buffer because it can be of any length.
        std::string text = line + QuotedText(control);
        // A control also reads as hidden while its dialog is hidden, whatever its own style says.
        text += IsWindowVisible(control) ? " visible" : " hidden";
        text += IsWindowEnabled(control) ? " enabled" : " disabled";
        if (control == focus) text += " focus";
        lines.push_back(text);
    }
    return lines;
}

static bool HasIcon(HWND box) {
    for (HWND control : Children(box)) {
        if (ClassOf(control) != "Static" || !IsWindowVisible(control)) continue;
        // The static type is a number in the low style bits, not a set of flags, so it is masked
        // out and compared whole.
        if ((GetWindowLongPtrA(control, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        DWORD_PTR icon = 0;
        // An icon control counts only when it answers in time and really holds an image.
        if (SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_NORMAL, SendLimitMs, &icon) && icon)
            return true;
    }
    return false;
}

std::string DescribeMessageBox(HWND box, HWND mainDialog) {
    std::string line = "msgbox " + QuotedText(box) + " " + QuotedText(GetDlgItem(box, MessageBoxTextId));
    HWND owner = GetWindow(box, GW_OWNER);
    // Without a known main dialog, a box that has an owner is reported as "other".
    line += owner == nullptr ? " owner=none" : owner == mainDialog && mainDialog ? " owner=dialog" : " owner=other";
    line += HasIcon(box) ? " icon=yes" : " icon=no";
    std::string buttons;
    for (HWND control : Children(box)) {
        if (ClassOf(control) != "Button" || !IsWindowVisible(control)) continue;
        // Captions are joined unquoted, as in "OK,Cancel", and keep the ampersand of a mnemonic.
        buttons += (buttons.empty() ? "" : ",") + ReadText(control);
    }
    return line + " buttons=" + buttons;
}

std::vector<std::string> DescribeProcessWindows(DWORD processId) {
    std::vector<std::string> lines;
    for (HWND window : TopWindows(processId)) {
        // The indented lines that follow belong to this window: the text alone for a message box,
        // every direct child control for anything else.
        lines.push_back("window " + ClassOf(window) + " " + QuotedText(window));
        if (IsMessageBox(window)) lines.push_back("  text " + QuotedText(GetDlgItem(window, MessageBoxTextId)));
        else
            for (const std::string& control : DescribeControls(window)) lines.push_back("  " + control);
    }
    return lines;
}

}  // namespace drv
