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
// The process's environment as ExpandEnvironmentStringsA sees it: only what
// is set here (names without regard to case), never the host's own, so a
// run does not depend on the Linux machine it runs on. Empty after Reset().
void SetEnvironmentVariable(const std::string& name, const std::string& value);
// The ANSI code page the program runs with, as Windows takes it from the
// program's manifest. Any other than CP_UTF8: names reach the disk as the
// bytes the program passes, and are compared as Windows compares them read
// in that code page (1252 when it is 0, after Reset()). CP_UTF8: the
// program's names are UTF-8, and a byte sequence that is no UTF-8 becomes
// U+FFFD on its way to the disk, as Windows converts it.
inline constexpr UINT CP_UTF8 = 65001;
void SetAnsiCodePage(UINT codePage);
UINT AnsiCodePage();
// The speed machinery a long run wants and the plain stand-in does without:
// folder listings held between calls and kept current by inotify (so that
// case-insensitive lookups and wildcard searches need not read a folder each
// time), and read-ahead on files opened for reading only without
// FILE_SHARE_WRITE. Nothing the stub sees changes. Off after Reset(); sfxrun
// turns it on, and the tests of the layer run both ways.
void FastPaths(bool on);
// The Deflate decoder without its fast loops, byte by byte only: the model
// the tests hold the fast loops against. Off after Reset().
void DecodeByteByByte(bool on);
// The error code the last failing call set (what GetLastError reports; the
// stub asks after a failed search in a drive root).
DWORD LastErrorCode();
// Number of handles (files, searches, processes) open right now; tests check
// that the stub leaves none behind.
int OpenHandleCount();

// Every ReadFile, WriteFile and SetFilePointer on a file, in order: what was
// asked and what was done (tests check chunk sizes, that no empty write is
// made, and which seeks are made; a seek records its distance and result).
struct FileCall {
    std::string call;  // "ReadFile", "WriteFile" or "SetFilePointer"
    std::string path;  // Windows path the file was opened with
    uint32_t asked = 0;
    uint32_t done = 0;
};
const std::vector<FileCall>& FileCalls();
// The records of calls (FileCalls, DrawCalls) are kept for tests; a runner that
// never reads them turns them off, so that a long run does not pile them up.
// On after Reset().
void KeepCallRecords(bool on);

// --- Faults ----------------------------------------------------------------
enum class Fault {
    CreateFile,       // CreateFileA fails (INVALID_HANDLE_VALUE)
    CloseHandle,      // CloseHandle of a file fails (returns FALSE, handle still closed)
    CreateDirectory,  // CreateDirectoryA fails
    ShortWrite,       // WriteFile writes `amount` bytes fewer than asked (at least 0)
    FailedWrite,      // WriteFile writes nothing and returns FALSE
    ShortRead,        // ReadFile on the archive delivers at most `amount` bytes
    HeapAlloc,        // HeapAlloc returns null (the heap is exhausted)
};
struct FaultRule {
    Fault kind;
    std::string pathContains;  // only calls on a path containing this (empty: any)
    int skip = 0;              // let this many matching calls pass first
    int times = 1;             // then fail this many (-1: for ever)
    uint32_t amount = 1;
};
void InjectFault(const FaultRule& rule);
// Calls the injected rules have made fail so far (a sweep over call indices
// ends where a rule no longer finds its call).
int FaultsTaken();
// HeapAlloc calls since Reset(), failed ones included.
int HeapAllocCount();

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
// Called for every box as it is shown (sfxrun prints them live). A box
// returns IDOK at once; it runs no modal loop, so it dispatches nothing.
void OnMessageBox(std::function<void(const MessageBoxRecord&)> hook);

// --- Dialogs ------------------------------------------------------------------
// DialogBoxParamA knows one template, "MainDialog" (case-insensitive), with the
// seven controls below; any other name gives -1 without running a procedure.
// It sends WM_INITDIALOG, then one WM_PAINT, then runs its own modal loop:
// queued messages are dispatched until EndDialog has been called; the result
// is the value of the last EndDialog call. The dialog's window is
// DialogWindow(); GetDlgItem gives each control a window of its own.
struct TemplateControl {
    int id;
    std::string className;  // "button", "edit", "static"
    std::string text;       // initial text
    uint32_t style;         // WS_VISIBLE / WS_DISABLED decide the initial state
};
const std::vector<TemplateControl>& MainDialogTemplate();
inline constexpr char MainDialogCaption[] = "Vemix Self Extract";  // initial caption of the template

// A scripted user action. It reaches the dialog through the message queue, as
// a real click or key would:
//   SetText  types `text` into control `id` (the whole text is replaced), then
//            the dialog procedure gets WM_COMMAND(id, EN_CHANGE);
//   Press    clicks button `id`: WM_COMMAND(id, BN_CLICKED) to the procedure;
//   Close    the close box (or Esc in the dialog's own loop): WM_COMMAND(IDCANCEL)
//            to the procedure, whichever loop dispatches it.
// SetText and Press are dropped (see DroppedActions) when the control is
// hidden or disabled at the moment the action is posted: nobody can click it.
//
// Drains. A drain is one pass of one of the stub's own loops over the queue:
// it ends when the stub's PeekMessageA(PM_REMOVE) finds the queue empty and
// returns FALSE. Drains are numbered 1, 2, 3 ... from Reset(); QueueDrainCount()
// is the number completed so far. An action with atDrain = k (k >= 1) is
// posted by drain k when it finds the queue empty, and that PeekMessageA
// returns it instead of FALSE, so drain k dispatches it before it ends. In a
// program run, drain 1 is the Start command's drain before extraction and
// drain 1 + j is the pump of the j-th archive entry (then the wait loop of
// setup mode). atDrain = 0 means before any drain: the action is posted by the
// dialog's own modal loop as soon as its queue is empty. The dialog's own
// loop also posts every action whose drain has already passed.
// When the dialog's own loop is idle (queue empty, nothing due) it acts as a
// user would: the first time it presses DefaultPress() (IDC_START unless set),
// the second time it closes the dialog (IDCANCEL), and after that it ends the
// dialog with EndDialog(-1), so every dialog ends.
struct UserAction {
    enum Kind { SetText, Press, Close } kind;
    int id = 0;        // control id for SetText and Press
    std::string text;  // for SetText
    int atDrain = 0;   // see above
};
void Script(const UserAction& action);
// Runs `hook` with the drain's number as each drain ends (tests change the
// files between two entries this way, as another program could).
void OnDrain(std::function<void(int drain)> hook);
void DefaultPress(int id);  // 0: no default press, the idle loop closes at once
// Posts a message to the queue as another part of the system would (tests of
// the pump); a null window addresses the thread.
void PostMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

struct ControlState {
    int id;
    std::string text;
    bool visible = true;
    bool enabled = true;
    // An edit box's selection; the caret stands at its end, and an edit box
    // with ES_AUTOHSCROLL scrolls to show the caret. A new text puts both at 0.
    int selStart = 0, selEnd = 0;
};
// State of the controls of the dialog that is running or that ran last.
const std::vector<ControlState>& Controls();
const ControlState* Control(int id);
HWND DialogWindow();          // the running or last dialog's window
std::string DialogCaption();
int FocusedControlId();       // 0: no control has the focus
bool DialogRunning();
INT_PTR LastDialogResult();
std::vector<INT_PTR> EndDialogCalls();  // results passed to EndDialog, in order
HICON LastClassIcon();                  // GCL_HICON given to SetClassLongA
int QueueDrainCount();
std::vector<UserAction> DroppedActions();  // actions that found their control hidden or disabled
struct DispatchedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool translated;  // TranslateMessage saw it first
};
const std::vector<DispatchedMessage>& Dispatched();  // every DispatchMessageA, in order

// Screen and window geometry used by GetSystemMetrics and GetWindowRect.
void SetScreenSize(int width, int height);
void SetDialogRect(RECT rect);  // screen rectangle GetWindowRect reports for the dialog
struct WindowPosRecord {
    HWND window, after;
    int x, y, cx, cy;
    UINT flags;
};
const std::vector<WindowPosRecord>& WindowPositions();  // every SetWindowPos

// --- Drawing ------------------------------------------------------------------
// Every drawing call is recorded in order. A device context from GetDC starts
// with a stock brush (StockBrush) and the system font (SystemFont) selected.
struct DrawCall {
    std::string call;  // "GetDC", "ReleaseDC", "DrawEdge", "PatBlt", "CreateSolidBrush", "SelectObject",
                       // "DeleteObject", "SetBkColor", "DrawTextExA", "DrawIcon", "CreateFontA",
                       // "GetDeviceCaps" (index in flags)
    HDC dc = nullptr;
    RECT rect{};         // rectangle passed in (DrawEdge, DrawTextExA), x, y, x+w, y+h for PatBlt,
                         // x, y for DrawIcon; CreateFontA: height in top
    RECT rectOut{};      // rectangle handed back (DrawEdge with BF_ADJUST, DT_CALCRECT)
    uint32_t flags = 0;  // DrawEdge flags, DT_ format, raster op
    uint32_t edge = 0;   // DrawEdge edge kind
    uint32_t colour = 0; // brush colour (CreateSolidBrush, PatBlt's selected brush), SetBkColor
    uintptr_t object = 0;  // brush/font/icon handle involved; for SelectObject the object selected
    std::string text;      // DrawTextExA text; CreateFontA face name
};
const std::vector<DrawCall>& DrawCalls();
void FailGetDC(int times);  // the next `times` GetDC calls return NULL
void SetDpi(int dpi);        // GetDeviceCaps(LOGPIXELSY) of every device context; 96 until set
inline constexpr int CharWidth = 6;    // pixels per character when DrawTextExA measures
inline constexpr int LineHeight = 13;  // pixels of one text line
int TextWidth(std::string_view text);  // CharWidth per character
inline constexpr uintptr_t StockBrush = 0x0B00;  // selected in a fresh device context
inline constexpr uintptr_t SystemFont = 0x0F00;
inline constexpr COLORREF FaceColour = 0x00D4D0C8;  // GetSysColor(COLOR_BTNFACE)
int LiveBrushCount();  // brushes created and not (successfully) deleted
int OpenDCCount();     // device contexts obtained and not released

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
    bool noHandle = false;  // started, but the shell gives back no process handle (a running program took it)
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
// GetTickCount runs a clock of its own, which moves on by a step at every call
// and never by itself: runs are the same however fast the machine. The step
// after Reset() is longer than any pacing interval of the stub, so every
// entry of an extraction draws its progress; tests of the pacing set a finer one.
inline constexpr DWORD DefaultTickStep = 1000;
void SetTickStep(DWORD milliseconds);

}  // namespace fakewin
