#include "ui/progress.h"

#include "ui/main_dialog.h"

static constexpr COLORREF BarDoneColour = 0x00800000;  // blue 128
static constexpr COLORREF BarLeftColour = 0x00FFFFFF;  // white
// Lengths in pixels at 96 DPI. The dialog is laid out in dialog units, which
// grow with the DPI, so the display grows with it to keep its place.
static constexpr int BaseDpi = 96;
static constexpr int BarHeight = 15;   // outer height, edge included
static constexpr int LineHeight = 16;  // the text line
static constexpr int FontHeight = 8;
static constexpr UINT MeasureFormat = DT_VCENTER | DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS;
static constexpr UINT DrawFormat = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
static_assert(MeasureFormat == 0x8424 && DrawFormat == 0x8024, "formats of the text line");

// Fills a rectangle with a brush of its own, which is deselected and deleted
// before returning.
static void PaintRect(HDC dc, int x, int y, int width, int height, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATCOPY);
    SelectObject(dc, previous);
    DeleteObject(brush);
}

static int Scaled(int pixels, int dpi) { return pixels * dpi / BaseDpi; }

// The bar lies at (x, y); the text line sits above it, its last row level with
// the bar's top row, so the text never overlaps the bar's inside. The edge
// stays two pixels at any DPI.
void DrawProgress(HDC dc, int x, int y, int width, int percent, const char* text) {
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    x = Scaled(x, dpi);
    y = Scaled(y, dpi);
    // Made at the first drawing, at the DPI of the window it draws into.
    if (!ProgressFont)
        ProgressFont = CreateFontA(Scaled(FontHeight, dpi), 0, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                                   "MS Sans Serif");
    RECT r = {x, y, x + Scaled(width, dpi), y + Scaled(BarHeight, dpi)};
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);  // r is now the inside
    int inner = r.right - r.left;
    int done = inner * percent / 100;
    PaintRect(dc, r.left, r.top, done, r.bottom - r.top, BarDoneColour);
    PaintRect(dc, r.left + done, r.top, inner - done, r.bottom - r.top, BarLeftColour);

    RECT t = {x, y + 1 - Scaled(LineHeight, dpi), x + inner, y + 1};
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    SelectObject(dc, ProgressFont);
    SetBkColor(dc, face);
    RECT erase = {0, t.top, t.right, t.bottom - 1};
    char* chars = const_cast<char*>(text);  // DrawTextExA changes the text only with DT_MODIFYSTRING
    DrawTextExA(dc, chars, -1, &t, MeasureFormat, nullptr);
    // Whatever a longer earlier text left right of this one goes.
    erase.left = t.right;
    PaintRect(dc, erase.left, erase.top, erase.right - erase.left, erase.bottom - erase.top, face);
    DrawTextExA(dc, chars, -1, &t, DrawFormat, nullptr);
}

// No IsDialogMessage and no stop at WM_QUIT: every message goes to its window.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
