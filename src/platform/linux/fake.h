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

// Every ReadFile and WriteFile on a file, in order: what was asked and what
// was done (tests check chunk sizes and that no empty write is made).
struct FileCall {
    std::string call;  // "ReadFile" or "WriteFile"
    std::string path;  // Windows path the file was opened with
    uint32_t asked = 0;
    uint32_t done = 0;
};
const std::vector<FileCall>& FileCalls();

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
    std::string verb, file, parameters, directory;
    int show = 0;
    uint32_t mask = 0;
    uint32_t function = 0, flags = 0;  // SHFileOperationA
    std::vector<std::string> from;     // SHFileOperationA pFrom list
    std::string currentDirectory;      // current folder at the time of the call
};
const std::vector<ShellRecord>& ShellCalls();
// A started program stands in as: still active for `waits` exit-code polls,
// then ended with `exitCode`; an action runs when it starts (e.g. to look at
// the folder it was started in).
struct FakeProgram {
    bool failToStart = false;
    int waits = 0;
    DWORD exitCode = 0;
    std::function<void(const std::string& file, const std::string& directory)> onStart;
};
void SetProgram(const FakeProgram& program);
// The next `times` deletes through SHFileOperationA fail and leave the folder.
void FailDeletes(int times);
int WaitCount();  // MsgWaitForMultipleObjects calls so far

}  // namespace fakewin
