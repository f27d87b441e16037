// sfxdriver: works a program's dialogs under Wine the way a user would and
// prints what it sees, one line per event, for the end-to-end tests to check.
//
//   sfxdriver SCRIPT
//
// SCRIPT holds one step per line (see script.h). Steps:
//   start PATH        start the program (its folder becomes its current folder)
//   timeout MS        time limit of every later waiting step (default 30000)
//   poll MS           pause between two looks of every later waiting step (default 5); a
//                     benchmark looks seldom, so its looks do not keep Wine's server busy
//   dialog            wait for the main dialog; print its title, place and the screen size
//   controls          print every control of the main dialog: id, class, text, state
//   type TEXT         select the destination box's text and type TEXT over it
//   press ID          post a click of control ID (WM_COMMAND) to the main dialog
//   key esc|enter     post the key to the main dialog's control that has the focus
//   repaint           make the whole main dialog paint again
//   pixel X Y         print the colour (RRGGBB) the display shows at client pixel X,Y of the main dialog
//   wait-pixel X Y C  wait until that colour is C
//   close             post the close-box command to the main dialog
//   msgbox            wait for a message box, print it, press its OK button
//   no-msgbox MS      fail if a message box appears within MS milliseconds
//   wait-disabled ID  wait until control ID of the main dialog is disabled
//   first-shown ID    print the index of the first character edit box ID of the main dialog shows
//   window TEXT       wait for another program's window whose title holds TEXT; print and close it
//   others            print the visible windows of all other programs
//   signal PATH       create the file PATH (lets a script on the other side act)
//   await PATH        wait until the file PATH exists
//   sleep MS          pause
//   exit              wait for the program to end; print its exit status (see StepExit)
//   elapsed           print the milliseconds from the last press to the message box seen after it
// A step that fails prints "FAIL: ..." and every window of the program, ends
// the program and makes the driver exit with 1. A program still running after
// the last step is a failure too.
#include <windows.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "script.h"
#include "window_query.h"

namespace drv {
namespace {


struct Run {
    PROCESS_INFORMATION program{};  // the program under test, once started
    HWND dialog = nullptr;          // its main dialog, once seen
    DWORD limitMs = 30000;          // time limit of a waiting step
    DWORD pollMs = 5;               // pause between two looks of a waiting step
    std::string failure;            // set by a step that failed
    LARGE_INTEGER pressedAt{};      // when the last press was posted
    LARGE_INTEGER boxAt{};          // when a message box was first seen after it
};

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

void Print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Fail(Run& run, const std::string& why) {
    run.failure = why;
    return false;
}

bool ProgramEnded(const Run& run) {
    return run.program.hProcess && WaitForSingleObject(run.program.hProcess, 0) == WAIT_OBJECT_0;
}

// Polls `ready` until it holds or the time limit passes; the program ending
// first is a failure unless `endIsFine`.
template <typename Ready>
bool WaitFor(Run& run, const std::string& what, Ready ready, bool endIsFine = false) {
    DWORD start = GetTickCount();
    for (;;) {
        if (ready()) return true;
        if (!endIsFine && ProgramEnded(run)) return Fail(run, "the program ended while waiting for " + what);
        if (GetTickCount() - start > run.limitMs) return Fail(run, "timed out waiting for " + what);
        Sleep(run.pollMs);
    }
}

bool NeedProgram(Run& run) { return run.program.hProcess ? true : Fail(run, "no program started"); }

bool NeedDialog(Run& run) {
    if (!NeedProgram(run)) return false;
    if (!run.dialog || !IsWindow(run.dialog)) return Fail(run, "the main dialog is not open");
    return true;
}

bool ParseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == 0;
}

bool StepStart(Run& run, const std::string& path) {
    if (run.program.hProcess) return Fail(run, "a program is already running");
    std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &run.program))
        return Fail(run, "cannot start " + path + " (error " + std::to_string(GetLastError()) + ")");
    Print("start " + path);
    return true;
}

bool StepTimeout(Run& run, const std::string& argument) {
    long ms;
    if (!ParseNumber(argument, ms) || ms <= 0) return Fail(run, "bad time limit " + argument);
    run.limitMs = static_cast<DWORD>(ms);
    return true;
}

bool StepPoll(Run& run, const std::string& argument) {
    long ms;
    if (!ParseNumber(argument, ms) || ms <= 0) return Fail(run, "bad poll interval " + argument);
    run.pollMs = static_cast<DWORD>(ms);
    return true;
}

bool StepDialog(Run& run, const std::string&) {
    if (!NeedProgram(run)) return false;
    HWND box = nullptr;
    bool found = WaitFor(run, "the main dialog", [&] {
        run.dialog = FindMainDialog(run.program.dwProcessId);
        box = run.dialog ? nullptr : FindMessageBox(run.program.dwProcessId);
        // A box the dialog opens while it starts (the About box) may show
        // before the dialog itself does: the dialog is still to come.
        if (box && IsMainDialog(GetWindow(box, GW_OWNER))) box = nullptr;
        return run.dialog || box;
    });
    if (!found) return false;
    if (!run.dialog) return Fail(run, "a message box came instead of the main dialog");
    RECT frame{};
    GetWindowRect(run.dialog, &frame);
    char place[128];
    std::snprintf(place, sizeof place, " at %ld,%ld size %ldx%ld screen %dx%d", frame.left, frame.top,
                  frame.right - frame.left, frame.bottom - frame.top, GetSystemMetrics(SM_CXSCREEN),
                  GetSystemMetrics(SM_CYSCREEN));
    Print("dialog " + QuotedText(run.dialog) + place);
    return true;
}

bool StepControls(Run& run, const std::string&) {
    if (!NeedDialog(run)) return false;
    for (const std::string& line : DescribeControls(run.dialog)) Print(line);
    return true;
}

bool StepType(Run& run, const std::string& text) {
    if (!NeedDialog(run)) return false;
    HWND edit = GetDlgItem(run.dialog, 104);
    if (!edit) return Fail(run, "the dialog has no destination box");
    PostMessageA(edit, EM_SETSEL, 0, -1);
    if (text.empty()) PostMessageA(edit, WM_CHAR, VK_BACK, 0);
    for (unsigned char c : text) PostMessageA(edit, WM_CHAR, c, 1);
    if (!WaitFor(run, "the typed text " + Quoted(text), [&] { return ReadText(edit) == text; })) return false;
    Print("type " + Quoted(text));
    return true;
}

bool StepPress(Run& run, const std::string& argument) {
    long id;
    if (!ParseNumber(argument, id)) return Fail(run, "bad control id " + argument);
    if (!NeedDialog(run)) return false;
    HWND button = GetDlgItem(run.dialog, static_cast<int>(id));
    run.pressedAt = Now();
    run.boxAt = {};
    PostMessageA(run.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    Print("press " + std::to_string(id));
    return true;
}

bool StepKey(Run& run, const std::string& name) {
    static const struct { const char* name; WPARAM key; } keys[] = {{"esc", VK_ESCAPE}, {"enter", VK_RETURN}};
    if (!NeedDialog(run)) return false;
    for (const auto& key : keys) {
        if (name != key.name) continue;
        // A message box that has just closed hands the focus back a moment later.
        HWND target = nullptr;
        if (!WaitFor(run, "the focus in the main dialog", [&] {
                target = FocusOf(run.dialog);
                return target && (target == run.dialog || IsChild(run.dialog, target));
            }))
            return false;
        PostMessageA(target, WM_KEYDOWN, key.key, 1);
        PostMessageA(target, WM_KEYUP, key.key, 0xC0000001);
        Print("key " + name);
        return true;
    }
    return Fail(run, "unknown key " + name);
}

bool StepRepaint(Run& run, const std::string&) {
    if (!NeedDialog(run)) return false;
    RedrawWindow(run.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    Print("repaint");
    return true;
}

// The colour at a client pixel of the main dialog as the display shows it,
// as RRGGBB; empty when the point is off the screen.
std::string ScreenColour(HWND dialog, int x, int y) {
    POINT point{x, y};
    ClientToScreen(dialog, &point);
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    if (colour == CLR_INVALID) return "";
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

bool ParsePoint(const std::string& argument, int& x, int& y, std::string& rest) {
    char colour[16] = {};
    int fields = std::sscanf(argument.c_str(), "%d %d %15s", &x, &y, colour);
    rest = colour;
    return fields >= 2;
}

bool StepPixel(Run& run, const std::string& argument) {
    int x, y;
    std::string rest;
    if (!ParsePoint(argument, x, y, rest)) return Fail(run, "bad point " + argument);
    if (!NeedDialog(run)) return false;
    Print("pixel " + std::to_string(x) + "," + std::to_string(y) + " " + ScreenColour(run.dialog, x, y));
    return true;
}

bool StepWaitPixel(Run& run, const std::string& argument) {
    int x, y;
    std::string wanted;
    if (!ParsePoint(argument, x, y, wanted) || wanted.size() != 6) return Fail(run, "bad point and colour " + argument);
    if (!NeedDialog(run)) return false;
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string seen;
    if (!WaitFor(run, "colour " + wanted + " at " + argument, [&] {
            seen = ScreenColour(run.dialog, x, y);
            return seen == wanted;
        }))
        return Fail(run, run.failure + " (last seen " + seen + ")");
    Print("pixel " + std::to_string(x) + "," + std::to_string(y) + " " + seen);
    return true;
}

bool StepClose(Run& run, const std::string&) {
    if (!NeedDialog(run)) return false;
    PostMessageA(run.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    Print("close");
    return true;
}

bool StepMessageBox(Run& run, const std::string&) {
    if (!NeedProgram(run)) return false;
    HWND box = nullptr;
    if (!WaitFor(run, "a message box", [&] { return (box = FindMessageBox(run.program.dwProcessId)) != nullptr; }))
        return false;
    if (!run.boxAt.QuadPart) run.boxAt = Now();
    Print(DescribeMessageBox(box, run.dialog));
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    return WaitFor(run, "the message box to close", [&] { return !IsWindow(box) || !IsWindowVisible(box); }, true);
}

bool StepNoMessageBox(Run& run, const std::string& argument) {
    long ms;
    if (!ParseNumber(argument, ms)) return Fail(run, "bad duration " + argument);
    if (!NeedProgram(run)) return false;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(ms)) {
        if (HWND box = FindMessageBox(run.program.dwProcessId))
            return Fail(run, "unexpected " + DescribeMessageBox(box, run.dialog));
        Sleep(run.pollMs);
    }
    Print("no msgbox for " + argument + " ms");
    return true;
}

bool StepWaitDisabled(Run& run, const std::string& argument) {
    long id;
    if (!ParseNumber(argument, id)) return Fail(run, "bad control id " + argument);
    if (!NeedDialog(run)) return false;
    HWND control = GetDlgItem(run.dialog, static_cast<int>(id));
    if (!WaitFor(run, "control " + argument + " to be disabled", [&] { return !IsWindowEnabled(control); }))
        return false;
    Print("disabled " + argument);
    return true;
}

// A single-line edit box answers EM_GETFIRSTVISIBLELINE with its first
// visible character: more than 0 when it is scrolled to show a later part.
bool StepFirstShown(Run& run, const std::string& argument) {
    long id;
    if (!ParseNumber(argument, id)) return Fail(run, "bad control id " + argument);
    if (!NeedDialog(run)) return false;
    DWORD_PTR first = 0;
    if (!SendMessageTimeoutA(GetDlgItem(run.dialog, static_cast<int>(id)), EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_NORMAL,
                             SendLimitMs, &first))
        return Fail(run, "control " + argument + " does not answer");
    Print("first-shown " + argument + " " + std::to_string(first));
    return true;
}

bool StepWindow(Run& run, const std::string& text) {
    HWND window = nullptr;
    std::string title;
    bool found = WaitFor(run, "a window titled with " + Quoted(text), [&] {
        for (HWND candidate : ForeignWindows(GetCurrentProcessId(), run.program.dwProcessId)) {
            title = ReadText(candidate);
            if (title.find(text) != std::string::npos) return (window = candidate) != nullptr;
        }
        return false;
    }, true);
    if (!found) return false;
    Print("window " + Quoted(title));
    PostMessageA(window, WM_CLOSE, 0, 0);
    return true;
}

bool StepOthers(Run& run, const std::string&) {
    for (HWND window : ForeignWindows(GetCurrentProcessId(), run.program.dwProcessId))
        Print("other " + ClassOf(window) + " " + QuotedText(window));
    return true;
}

bool StepSignal(Run& run, const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(run, "cannot create " + path);
    CloseHandle(file);
    return true;
}

bool StepAwait(Run& run, const std::string& path) {
    return WaitFor(run, "the file " + path, [&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

bool StepSleep(Run& run, const std::string& argument) {
    long ms;
    if (!ParseNumber(argument, ms)) return Fail(run, "bad duration " + argument);
    Sleep(static_cast<DWORD>(ms));
    return true;
}

bool StepExit(Run& run, const std::string&) {
    if (!NeedProgram(run)) return false;
    HWND box = nullptr;
    bool ended = WaitFor(run, "the program to end", [&] {
        box = FindMessageBox(run.program.dwProcessId);
        return box || ProgramEnded(run);
    }, true);
    if (!ended) return false;
    if (box && !ProgramEnded(run)) return Fail(run, "unexpected " + DescribeMessageBox(box, run.dialog));
    DWORD code = 0;
    GetExitCodeProcess(run.program.hProcess, &code);
    char shown[16];
    // The program's own status in decimal (1223, ERROR_CANCELLED, among them);
    // an exception code (0xC0000005 and the like) in hex.
    std::snprintf(shown, sizeof shown, code < 0xC0000000 ? "%lu" : "0x%08lX", static_cast<unsigned long>(code));
    Print(std::string("exit ") + shown);
    CloseHandle(run.program.hProcess);
    CloseHandle(run.program.hThread);
    run.program = {};
    run.dialog = nullptr;
    return true;
}

bool StepElapsed(Run& run, const std::string&) {
    if (!run.pressedAt.QuadPart || !run.boxAt.QuadPart) return Fail(run, "no press followed by a message box");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    char line[48];
    std::snprintf(line, sizeof line, "elapsed %.1f ms",
                  (run.boxAt.QuadPart - run.pressedAt.QuadPart) * 1000.0 / frequency.QuadPart);
    Print(line);
    return true;
}

const struct {
    const char* name;
    bool (*perform)(Run&, const std::string&);
} Steps[] = {
    {"start", StepStart},       {"timeout", StepTimeout},         {"dialog", StepDialog},
    {"controls", StepControls}, {"type", StepType},               {"press", StepPress},
    {"key", StepKey},           {"close", StepClose},             {"repaint", StepRepaint},
    {"pixel", StepPixel},       {"wait-pixel", StepWaitPixel},             {"msgbox", StepMessageBox},
    {"no-msgbox", StepNoMessageBox}, {"wait-disabled", StepWaitDisabled},
    {"first-shown", StepFirstShown}, {"window", StepWindow},
    {"others", StepOthers},     {"signal", StepSignal},     {"await", StepAwait},             {"sleep", StepSleep},
    {"exit", StepExit},         {"elapsed", StepElapsed},     {"poll", StepPoll},
};

bool Perform(Run& run, const Step& step) {
    for (const auto& entry : Steps)
        if (step.command == entry.name) return entry.perform(run, step.argument);
    return Fail(run, "unknown step " + step.command);
}

void ReportAndEnd(Run& run) {
    if (!run.program.hProcess) return;
    for (const std::string& line : DescribeProcessWindows(run.program.dwProcessId)) Print("  " + line);
    TerminateProcess(run.program.hProcess, 255);
    WaitForSingleObject(run.program.hProcess, 5000);
}

}  // namespace
}  // namespace drv

int main(int argc, char** argv) {
    using namespace drv;
    if (argc != 2) {
        std::fputs("usage: sfxdriver SCRIPT\n", stderr);
        return 2;
    }
    std::vector<Step> steps;
    std::string error;
    if (!ReadScript(argv[1], steps, error)) {
        Print("FAIL: " + error);
        return 1;
    }
    Run run;
    for (const Step& step : steps) {
        if (Perform(run, step)) continue;
        Print("FAIL: line " + std::to_string(step.line) + " (" + step.command + "): " + run.failure);
        ReportAndEnd(run);
        return 1;
    }
    if (run.program.hProcess && !ProgramEnded(run)) {
        Print("FAIL: the program is still running after the last step");
        ReportAndEnd(run);
        return 1;
    }
    return 0;
}
