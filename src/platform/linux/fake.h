// Control panel of the headless Windows layer, for tests and the host runner.
// Everything here is host-only C++; the stub itself never includes this file.
//
// The layer is one process-wide world: a drive map (each drive letter is a host
// directory), the module path the program believes it has, the current folder,
// the records of every message box, drawing call and shell request, scripted
// user actions for dialogs, and injected faults. Reset() empties it all.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/winapi.h"

namespace fakewin {

void Reset();

// --- Files and folders ---------------------------------------------------
void MapDrive(char letter, const std::string& hostDirectory);
// Host path for a Windows path ("c:\a\b", "C:/a", relative to the current
// folder, drive-relative "c:x"); empty when the drive is not mapped. Case is
// matched the Windows way: an existing component of another case is found.
std::string HostPath(std::string_view windowsPath);
std::string CurrentDirectory();  // Windows form, e.g. "c:\Temp0"
void SetModulePath(const std::string& windowsPath);  // what GetModuleFileNameA reports
// Number of handles (files, searches, processes) open right now; tests check
// that the stub leaves none behind.
int OpenHandleCount();

// --- Faults ----------------------------------------------------------------
enum class Fault {
    CreateFile,       // CreateFileA fails (INVALID_HANDLE_VALUE)
    CloseHandle,      // CloseHandle of a file fails (returns FALSE, handle still closed)
    CreateDirectory,  // CreateDirectoryA fails
    ShortWrite,       // WriteFile writes `amount` bytes fewer than asked (at least 0)
    FailedWrite,      // WriteFile writes nothing and returns FALSE
    ShortRead,        // ReadFile on the archive delivers at most `amount` bytes
};
struct FaultRule {
    Fault kind;
    std::string pathContains;  // only calls on a path containing this (empty: any)
    int skip = 0;              // let this many matching calls pass first
    int times = 1;             // then fail this many (-1: for ever)
    uint32_t amount = 1;
};
void InjectFault(const FaultRule& rule);

// --- Process end -------------------------------------------------------------
// ExitProcess runs this (if set) and then ends the process with _exit(code).
void OnExit(std::function<void(unsigned code)> hook);

// --- Message boxes -------------------------------------------------------------
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
// Called for every box as it is shown (sfxrun prints them live).
void OnMessageBox(std::function<void(const MessageBoxRecord&)> hook);

// --- Dialogs ------------------------------------------------------------------
// A scripted user action, delivered through the message queue.
struct UserAction {
    enum Kind { SetText, Press, Close } kind;  // Close: Esc or the close box (WM_COMMAND IDCANCEL)
    int id = 0;                                // control id for SetText and Press
    std::string text;                          // for SetText
    int atDrain = 0;  // queue drains (PeekMessageA loops that found the queue empty) to wait first
};
void Script(const UserAction& action);
// When the queue is empty inside DialogBoxParamA's own loop and no action is
// due, the layer presses this button (default IDC_START = 102) so that every
// dialog ends; 0 means end the dialog with EndDialog(-1) instead.
void DefaultPress(int id);

struct ControlState {
    int id;
    std::string text;
    bool visible = true;
    bool enabled = true;
};
// State of the controls of the dialog that is running or that ran last.
const std::vector<ControlState>& Controls();
const ControlState* Control(int id);
std::string DialogCaption();
HWND FocusedControlId();
INT_PTR LastDialogResult();
HICON LastClassIcon();
int QueueDrainCount();

// Screen and window geometry used by GetSystemMetrics and GetWindowRect.
void SetScreenSize(int width, int height);
void SetDialogRect(RECT rect);
RECT LastWindowPos();  // x, y of the last SetWindowPos in left, top; flags in right

// --- Drawing ------------------------------------------------------------------
struct DrawCall {
    std::string call;  // "GetDC", "ReleaseDC", "DrawEdge", "PatBlt", "CreateSolidBrush", "SelectObject",
                       // "DeleteObject", "SetBkColor", "DrawTextExA", "DrawIcon", "CreateFontA"
    RECT rect{};       // rectangle passed in (DrawEdge, DrawTextExA) or x, y, x+w, y+h for PatBlt
    RECT rectOut{};    // rectangle handed back (DrawEdge with BF_ADJUST, DT_CALCRECT)
    uint32_t flags = 0;  // edge/flags, DT_ format, raster op, colour
    uintptr_t object = 0;  // brush/font/object handle involved
    std::string text;
};
const std::vector<DrawCall>& DrawCalls();
void FailGetDC(int times);  // the next `times` GetDC calls return NULL
int TextWidth(std::string_view text);  // pixel width the layer measures for a text

// --- Shell --------------------------------------------------------------------
struct ShellRecord {
    std::string call;  // "ShellExecuteExA", "ShellExecuteA", "SHFileOperationA"
    HWND window = nullptr;
    std::string verb, file, parameters, directory;  // null texts are recorded as "(null)"
    int show = 0;
    uint32_t size = 0, mask = 0;       // ShellExecuteExA: cbSize and fMask
    uint32_t function = 0, flags = 0;  // SHFileOperationA: wFunc and fFlags
    std::vector<std::string> from;     // SHFileOperationA pFrom list (names up to the double NUL)
    bool hasTo = false;                // SHFileOperationA: pTo was not null
    std::string currentDirectory;      // current folder at the time of the call
};
const std::vector<ShellRecord>& ShellCalls();
// The program ShellExecuteExA starts. Its file must exist (a relative name is
// looked for in lpDirectory, or in the current folder when that is empty),
// else the call fails with ERROR_FILE_NOT_FOUND. A started stand-in runs
// onStart (with lpFile and lpDirectory as given), then stays active until it
// has been waited for `waits` times: each MsgWaitForMultipleObjects on it is
// one wait, the last returns WAIT_OBJECT_0, the others report input (as if a
// message had arrived). Meanwhile GetExitCodeProcess reports STILL_ACTIVE;
// afterwards, `exitCode`. A caller that polls BusyPollLimit times in a row
// without waiting ends it, so a busy loop shows up in WaitCount() instead of
// hanging the test.
struct FakeProgram {
    bool failToStart = false;
    int waits = 0;
    DWORD exitCode = 0;
    std::function<void(const std::string& file, const std::string& directory)> onStart;
};
constexpr int BusyPollLimit = 1000;
void SetProgram(const FakeProgram& program);
// SHFileOperationA(FO_DELETE) removes each named file or folder tree for real
// (names resolved against the current folder; a drive root is refused). The
// next `times` deletes fail instead and leave everything in place.
void FailDeletes(int times);

struct WaitRecord {
    DWORD count;
    bool waitAll;
    DWORD milliseconds;
    DWORD wakeMask;
};
const std::vector<WaitRecord>& Waits();  // every MsgWaitForMultipleObjects call
int WaitCount();                         // Waits().size()
const std::vector<DWORD>& Sleeps();      // every Sleep call (the layer does not sleep)

}  // namespace fakewin
