// Captions, the About box, centring and running a modal dialog.
#pragma once
#include "platform/win.h"
#include "runtime/text.h"

Text ProgramPath();      // own full path, as GetModuleFileNameA reports it
Text ProgramBaseName();  // own file name without its last four characters
Text WindowTitle();      // "Vemix SelfExtract  -  [" + ProgramBaseName + "]"
// Message box with InfoText and the credit of the building tool, owned by `owner`.
void ShowAbout(HWND owner);
// Centres the window on the whole primary screen; size and Z order stay.
void CenterWindow(HWND window);
// DialogBoxParamA with an initialisation parameter of 0; its result.
INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure);
