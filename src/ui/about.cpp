#include "ui/about.h"

#include "startup/path_text.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

static constexpr char TitleOpening[] = "Vemix SelfExtract  -  [";
// Lines of the fixed part are broken by CR alone, as the message box shows them.
// The trade mark sign between the two halves is the building tool's: only it
// knows the program's code page.
static constexpr char AboutCredit[] =
    "\r\rThis Selfextracting Zip was created with\r\r"
    "Vemix SelfExtract 1.0 Standard Edition";
static constexpr char AboutRights[] =
    "\r"
    "Copyright (c) Vemix Software. All rights reserved.\r"
    "www.vemix.example  -  support@vemix.example";

Text ProgramPath() {
    char path[ModulePathSize];
    GetModuleFileNameA(nullptr, path, sizeof path);
    path[ModulePathSize - 1] = 0;
    return TextFromCText(path);
}

// Dropping four characters removes ".exe"; a name of four or fewer goes whole.
Text ProgramBaseName() {
    Text name = NameOfPath(ProgramPath());
    for (int i = 0; i < 4; ++i) TextDropLast(name);
    return name;
}

Text WindowTitle() {
    Text title = TextOfC(TitleOpening);
    TextAppend(title, ProgramBaseName());
    TextAppendChar(title, ']');
    return title;
}

void ShowAbout(HWND owner) {
    Text info;
    TextClear(info);
    TextAppendChars(info, InfoText, InfoTextSize);
    Text about = TrimTrailingBlanks(info);
    TextAppendC(about, AboutCredit);
    TextAppendC(about, StubConfig.TrademarkSign);
    TextAppendC(about, AboutRights);
    MessageBoxA(owner, about.Chars, WindowTitle().Chars, MB_OK | MB_ICONINFORMATION);
}

void CenterWindow(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    // Signed division: a window larger than the screen gets an offset rounded toward zero.
    int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(window, HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure) {
    return DialogBoxParamA(instance, templateName, owner, procedure, 0);
}
