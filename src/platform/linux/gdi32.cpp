// Headless drawing: gdi32 and the painting calls of user32 (device contexts,
// icons, edges, text). Nothing is rendered; every call is recorded as a
// DrawCall, and the layer keeps what a test needs to check balance: which
// brushes live, what each device context has selected, which contexts are out.
#include <string.h>

#include <map>

#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct DcState {
    uintptr_t brush = StockBrush;
    uintptr_t font = SystemFont;
    COLORREF background = 0x00FFFFFF;
};

struct GdiWorld {
    std::vector<DrawCall> calls;
    std::map<uintptr_t, DcState> dcs;
    std::map<uintptr_t, COLORREF> brushes;  // created and not deleted
    std::map<uintptr_t, std::string> fonts;
    uintptr_t nextDc = 0xDC01, nextBrush = 0x3001, nextFont = 0x4001;
    int failGetDC = 0;
    int dpi = 96;
};

GdiWorld& G() {
    static GdiWorld world;
    return world;
}

uintptr_t Value(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

DcState* DcOf(HDC dc) {
    auto it = G().dcs.find(Value(dc));
    return it == G().dcs.end() ? nullptr : &it->second;
}

DrawCall& Record(const char* call, HDC dc) {
    static DrawCall unkept;  // filled and forgotten while records are off
    DrawCall& c = KeepingCallRecords() ? G().calls.emplace_back() : (unkept = DrawCall{});
    c.call = call;
    c.dc = dc;
    return c;
}

bool IsBrush(uintptr_t object) { return object == StockBrush || G().brushes.count(object); }
bool IsFont(uintptr_t object) { return object == SystemFont || G().fonts.count(object); }

bool SelectedAnywhere(uintptr_t object) {
    for (const auto& [dc, state] : G().dcs)
        if (state.brush == object || state.font == object) return true;
    return false;
}

// Width of the border that DrawEdge draws on one side: one pixel for each of
// the outer and inner parts asked for.
int EdgeWidth(UINT edge) { return ((edge & 0x3) ? 1 : 0) + ((edge & 0xC) ? 1 : 0); }

}  // namespace

const std::vector<DrawCall>& DrawCalls() { return G().calls; }
void FailGetDC(int times) { G().failGetDC = times; }
void SetDpi(int dpi) { G().dpi = dpi; }
int TextWidth(std::string_view text) { return CharWidth * static_cast<int>(text.size()); }
int LiveBrushCount() { return static_cast<int>(G().brushes.size()); }
int OpenDCCount() { return static_cast<int>(G().dcs.size()); }
void ResetGdi32() { G() = GdiWorld{}; }

}  // namespace fakewin

using namespace fakewin;

HDC GetDC(HWND) {
    if (G().failGetDC > 0) {
        --G().failGetDC;
        Record("GetDC", nullptr);
        return nullptr;
    }
    uintptr_t dc = G().nextDc++;
    G().dcs[dc] = DcState{};
    return Record("GetDC", reinterpret_cast<HDC>(dc)).dc;
}

int ReleaseDC(HWND, HDC dc) {
    Record("ReleaseDC", dc);
    return G().dcs.erase(Value(dc)) ? 1 : 0;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    DrawCall& c = Record("DrawIcon", dc);
    c.rect = RECT{x, y, x, y};
    c.object = Value(icon);
    return DcOf(dc) && icon ? TRUE : FALSE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
    DrawCall& c = Record("DrawEdge", dc);
    c.rect = *rect;
    c.edge = edge;
    c.flags = flags;
    if (flags & BF_ADJUST) {
        int w = EdgeWidth(edge);
        if (flags & BF_LEFT) rect->left += w;
        if (flags & BF_TOP) rect->top += w;
        if (flags & BF_RIGHT) rect->right -= w;
        if (flags & BF_BOTTOM) rect->bottom -= w;
    }
    c.rectOut = *rect;
    return DcOf(dc) ? TRUE : FALSE;
}

// DT_CALCRECT on a single line: the text's extent from the rectangle's left
// and top; with DT_END_ELLIPSIS a text wider than the rectangle is measured as
// cut to it, as Windows does.
int DrawTextExA(HDC dc, LPSTR text, int length, LPRECT rect, UINT format, LPDRAWTEXTPARAMS) {
    DrawCall& c = Record("DrawTextExA", dc);
    std::string s(text, length < 0 ? strlen(text) : static_cast<size_t>(length));
    c.text = s;
    c.rect = *rect;
    c.flags = format;
    if (format & DT_CALCRECT) {
        LONG right = rect->left + TextWidth(s);
        if ((format & DT_END_ELLIPSIS) && right > rect->right) right = rect->right;
        rect->right = right;
        rect->bottom = rect->top + LineHeight;
    }
    c.rectOut = *rect;
    return DcOf(dc) ? LineHeight : 0;
}

DWORD GetSysColor(int index) { return index == COLOR_BTNFACE ? FaceColour : 0; }

HFONT CreateFontA(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR face) {
    uintptr_t font = G().nextFont++;
    G().fonts[font] = face ? face : "";
    DrawCall& c = Record("CreateFontA", nullptr);
    c.rect.top = height;
    c.object = font;
    c.text = G().fonts[font];
    return reinterpret_cast<HFONT>(font);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    uintptr_t brush = G().nextBrush++;
    G().brushes[brush] = colour;
    DrawCall& c = Record("CreateSolidBrush", nullptr);
    c.colour = colour;
    c.object = brush;
    return reinterpret_cast<HBRUSH>(brush);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DrawCall& c = Record("SelectObject", dc);
    c.object = Value(object);
    DcState* state = DcOf(dc);
    uintptr_t* slot = !state ? nullptr : IsBrush(c.object) ? &state->brush : IsFont(c.object) ? &state->font : nullptr;
    if (!slot) return nullptr;
    uintptr_t previous = *slot;
    *slot = c.object;
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    DrawCall& c = Record("PatBlt", dc);
    c.rect = RECT{x, y, x + width, y + height};
    c.flags = rop;
    DcState* state = DcOf(dc);
    if (!state) return FALSE;
    c.object = state->brush;
    auto brush = G().brushes.find(state->brush);
    c.colour = brush == G().brushes.end() ? 0x00FFFFFF : brush->second;  // the stock brush is white
    return TRUE;
}

// Deleting an object that is still selected into a device context fails and
// leaves it alive, so a forgotten deselection shows as a live brush.
BOOL DeleteObject(HGDIOBJ object) {
    DrawCall& c = Record("DeleteObject", nullptr);
    c.object = Value(object);
    if (SelectedAnywhere(c.object)) return FALSE;
    bool deleted = G().brushes.erase(c.object) || G().fonts.erase(c.object);
    c.flags = deleted ? 1 : 0;
    return deleted ? TRUE : FALSE;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DrawCall& c = Record("SetBkColor", dc);
    c.colour = colour;
    DcState* state = DcOf(dc);
    if (!state) return 0xFFFFFFFF;  // CLR_INVALID
    COLORREF previous = state->background;
    state->background = colour;
    return previous;
}

// Only the DPI is asked for; a context that is not out gives 0, as on Windows.
int GetDeviceCaps(HDC dc, int index) {
    DrawCall& c = Record("GetDeviceCaps", dc);
    c.flags = static_cast<uint32_t>(index);
    return DcOf(dc) && index == LOGPIXELSY ? G().dpi : 0;
}
