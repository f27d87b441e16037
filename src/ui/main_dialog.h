// The main dialog: its procedure and the handles it keeps.
#pragma once
#include "platform/win.h"
#include "ui/resources/control_ids.h"

extern bool FirstPaintDone;  // false until the first WM_PAINT was handled
extern HICON DialogIcon;     // MainIcon, loaded at WM_INITDIALOG, never destroyed
extern HFONT ProgressFont;   // font of the progress text, lives until the process ends

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
