#include "ui/main_dialog.h"

#include "archive/extract.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"
#include "ui/about.h"
#include "ui/progress.h"

bool FirstPaintDone;
HICON DialogIcon;
HFONT ProgressFont;
bool StartRunning;

static constexpr int IconX = 15, IconY = 15;  // client pixels, left of the banner
static constexpr int InfoTestLength = 10;     // InfoText counts as empty when these are blanks

static BOOL InitDialog(HWND dialog) {
    FirstPaintDone = false;
    CenterWindow(dialog);
    DialogIcon = LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
    SetClassLongA(dialog, GCL_HICON, static_cast<LONG>(reinterpret_cast<LONG_PTR>(DialogIcon)));
    SendMessageA(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WindowTitle().Chars));
    SendMessageA(GetDlgItem(dialog, IDC_BANNER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(BannerText));
    SetDlgItemTextA(dialog, IDC_DESTDIR, AppendBackslash(DestDir));
    // The caret at the end scrolls a destination longer than the box to its
    // end, so the folder the files go into is what shows.
    HWND edit = GetDlgItem(dialog, IDC_DESTDIR);
    SendMessageA(edit, EM_SETSEL, DestDirSize, DestDirSize);
    SetDlgItemTextA(dialog, IDC_PROMPT, PromptText);
    if (SetupMode) {
        ShowWindow(edit, SW_HIDE);
        EnableWindow(edit, FALSE);
        SetFocus(GetDlgItem(dialog, IDC_START));
        Text prompt = TextOfC(SetupPromptOpening);
        TextAppend(prompt, ProgramBaseName());
        TextAppendChar(prompt, '.');
        SetDlgItemTextA(dialog, IDC_PROMPT, prompt.Chars);
    }
    return FALSE;  // the focus stays where it was put
}

static bool InfoTextIsBlank() {
    for (int i = 0; i < InfoTestLength; ++i)
        if (InfoText[i] != ' ') return false;
    return true;
}

static BOOL Paint(HWND dialog) {
    if (!FirstPaintDone) {
        FirstPaintDone = true;  // before the box: paints while it is open only draw the icon
        if (!InfoTextIsBlank()) ShowAbout(dialog);
    }
    HDC dc = GetDC(dialog);
    if (!dc) return TRUE;  // the update region stays, so the paint comes again
    DrawIcon(dc, IconX, IconY, DialogIcon);
    ReleaseDC(dialog, dc);
    return FALSE;  // the dialog's own painting follows
}

static void EnterCurrentDestination() {
    if (PathExists(DestDir)) SetCurrentDirectoryA(DestDir);
}

static BOOL Cancel(HWND dialog, int id) {
    EnterCurrentDestination();
    UserCancelled = true;
    AbortRequested = true;
    EndDialog(dialog, id);
    return TRUE;
}

// A destination without a drive ("Temp", "\Temp", "", "\\server\share")
// gets the drive of the program's own path in front; "C:\Data" and the
// drive-relative "C:Data" stay as typed.
static Text CompletedDestination(const Text& typed) {
    if (typed.Length >= 2 && typed.Chars[1] == ':') return typed;
    Text full = TextFromBuffer(ProgramPath().Chars, 2);
    if (typed.Chars[0] != '\\') TextAppendChar(full, '\\');
    TextAppend(full, typed);
    return full;
}

// The completed text did not fit DestDir: say so and give the edit box back,
// DestDir unchanged, so the user can shorten it.
static BOOL RefuseLongDestination(HWND dialog, HWND edit, const Text& completed) {
    MessageBoxA(nullptr, completed.Chars, LongFolderCaption, MB_OK);
    ShowWindow(edit, SW_SHOW);
    EnableWindow(edit, TRUE);
    SetFocus(edit);
    SetDlgItemTextA(dialog, IDC_PROMPT, PromptText);
    return TRUE;
}

static BOOL Start(HWND dialog) {
    if (StartRunning) return FALSE;  // a queued second press, dispatched by the drain below
    HWND edit = GetDlgItem(dialog, IDC_DESTDIR);
    ShowWindow(edit, SW_HIDE);
    EnableWindow(edit, FALSE);
    SetFocus(GetDlgItem(dialog, IDC_START));
    SetDlgItemTextA(dialog, IDC_PROMPT, "");
    char typed[DestDirSize];
    UINT n = GetDlgItemTextA(dialog, IDC_DESTDIR, typed, DestDirSize);
    Text completed = CompletedDestination(TextFromBuffer(typed, static_cast<u16>(n)));
    if (!TextFits(completed, DestDirSize)) return RefuseLongDestination(dialog, edit, completed);
    TextToBuffer(completed, DestDir, DestDirSize);

    StartRunning = true;
    PumpMessages();
    // A Cancel that the drain just dispatched has ended the dialog already;
    // the driver would clear AbortRequested and extract regardless.
    if (!UserCancelled) ExtractArchive(dialog, false);
    EnterCurrentDestination();
    EndDialog(dialog, IDC_START);
    StartRunning = false;
    return TRUE;
}

static BOOL Command(HWND dialog, int id) {
    switch (id) {
        case IDCANCEL:
        case IDC_CANCEL: return Cancel(dialog, id);
        case IDC_START: return Start(dialog);
        case IDC_ABOUT: ShowAbout(dialog); return FALSE;
        default: return FALSE;  // statics, and the edit box's notifications
    }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: return InitDialog(dialog);
        case WM_PAINT: return Paint(dialog);
        case WM_COMMAND: return Command(dialog, LOWORD(wParam));
        default: return FALSE;
    }
}
