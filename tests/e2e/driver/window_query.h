// Looking at the windows of another process: finding its dialogs and message
// boxes, reading their texts and states without ever blocking on a busy
// program (every message sent has a time limit).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace drv {

constexpr int MessageBoxTextId = 0xFFFF;  // the static control holding a message box's text
constexpr int MainDialogMarkerId = 102;   // IDC_START: only the main dialog has it
constexpr DWORD SendLimitMs = 10000;      // a program that does not answer within this is reported busy

// Text of a window or control as WM_GETTEXT gives it; `ok` false when the
// owning thread did not answer in time.
std::string ReadText(HWND window, bool* ok = nullptr);
// The text quoted as Quoted does, or <no answer> when the thread did not answer.
std::string QuotedText(HWND window);
std::string ClassOf(HWND window);
int ControlId(HWND window);

// Visible top-level windows of one process, in Z order.
std::vector<HWND> TopWindows(DWORD processId);
// Visible top-level windows of other processes than `exclude...`, in Z order.
std::vector<HWND> ForeignWindows(DWORD excludeA, DWORD excludeB);
std::vector<HWND> Children(HWND parent);

bool IsMessageBox(HWND window);
bool IsMainDialog(HWND window);
HWND FindMainDialog(DWORD processId);
HWND FindMessageBox(DWORD processId);
// The control of `window`'s thread that has the keyboard focus, or 0.
HWND FocusOf(HWND window);

// Quoted, with control characters and non-ASCII bytes escaped (\r, \n, \t, \xNN).
std::string Quoted(const std::string& text);
// One line per control: id, class, quoted text, visible/hidden, enabled/disabled, focus.
std::vector<std::string> DescribeControls(HWND dialog);
// A message box as one line: caption, text, owner, icon and buttons.
std::string DescribeMessageBox(HWND box, HWND mainDialog);
// One line per visible top-level window of the process (for failure reports).
std::vector<std::string> DescribeProcessWindows(DWORD processId);

}  // namespace drv
