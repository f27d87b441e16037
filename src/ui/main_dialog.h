// The main dialog: its procedure and the handles it keeps.
#pragma once
#include "platform/win.h"
#include "ui/resources/control_ids.h"

extern bool FirstPaintDone;  // false until the first WM_PAINT was handled
extern HICON DialogIcon;     // MainIcon, loaded at WM_INITDIALOG, never destroyed
extern HFONT ProgressFont;   // font of the progress text, made at its first drawing, never deleted
extern bool StartRunning;    // the Start command is running; a second press is ignored
// Every global above, for code that must reset them all (the tests walk it).
#define MAIN_DIALOG_GLOBALS(X) X(FirstPaintDone) X(DialogIcon) X(ProgressFont) X(StartRunning)

// Texts of the prompt control before Start, in normal and in setup mode.
inline constexpr char PromptText[] = "\r\rExtract to:";
inline constexpr char SetupPromptOpening[] = "This program will selfextract and install ";
// Caption of the box refusing a destination that completion made too long.
inline constexpr char LongFolderCaption[] = "Folder name too long";

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
