// Captions, the About box, centring and running a modal dialog.
#pragma once
#include "platform/win.h"
#include "runtime/text.h"

Text ProgramBaseName();  // own file name without its last four characters
Text WindowTitle();      // "Vemix SelfExtract  -  [" + ProgramBaseName + "]"
void ShowAbout(HWND owner);
void CenterWindow(HWND window);
INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure);
