// The progress bar's geometry, colours and brush balance, and the queue drain.
#include <gtest/gtest.h>

#include "case_table.h"
#include "sandbox.h"
#include "ui/main_dialog.h"
#include "ui/progress.h"

namespace {

using fakewin::DrawCall;

// Keeps the order of the log, so an index into the result is the position among calls of that
// name. The entries are copies and stay valid when more is drawn.
std::vector<DrawCall> CallsNamed(const std::string& name) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : fakewin::DrawCalls())
        if (c.call == name) out.push_back(c);
    return out;
}

// Checks the four edges separately, so a failure tells which one is off.
void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

class ProgressTest : public Sandbox {
protected:
    // Draws with the geometry that the expected numbers below rest on: left 10, top 87, width 255.
    // The height of 15 is not passed in; it comes from DrawProgress.
    void Draw(int percent, const char* text) {
        HDC dc = GetDC(nullptr);
        DrawProgress(dc, 10, 87, 255, percent, text);
        ReleaseDC(nullptr, dc);
    }
};

// `blue` is the width of the filled part out of 251 pixels, rounded down: 50 percent is 125.5 and
// gives 125, 1 percent is 2.51 and gives 2.
struct Split {
    int percent, blue;
};
class BarSplitTest : public ProgressTest, public ::testing::WithParamInterface<Split> {};

// Percentages outside 0 to 100 are pulled to the nearer end, so 150 fills all 251 pixels and -5
// fills none.
TEST_P(BarSplitTest, BarIsSplitByTheClampedPercentage) {
    const Split& c = GetParam();
    Draw(c.percent, "Extracting:  a.txt");
    auto edges = CallsNamed("DrawEdge");
    ASSERT_EQ(edges.size(), 1u);
    // The right edge is 10 + 255 and the bottom 87 + 15. The sunken edge then takes two pixels
    // from each side.
    ExpectRect(edges[0].rect, 10, 87, 265, 102);
    ExpectRect(edges[0].rectOut, 12, 89, 263, 100);  // inside: 251 x 11
    EXPECT_EQ(edges[0].edge, static_cast<uint32_t>(EDGE_SUNKEN));
    EXPECT_EQ(edges[0].flags, 0x200Fu);
    auto fills = CallsNamed("PatBlt");
    // Three fills come from one drawing, in this order: the done part, the rest, and the erase
    // strip of the text line. A part of zero width is still issued, so the count holds at 0 and
    // 100 percent too.
    ASSERT_EQ(fills.size(), 3u);
    ExpectRect(fills[0].rect, 12, 89, 12 + c.blue, 100);
    // A COLORREF holds blue in its third byte, so this is dark blue and not dark red.
    EXPECT_EQ(fills[0].colour, 0x00800000u);
    // The rest starts exactly where the blue ends, so the two fills cover the inside without gap
    // or overlap.
    ExpectRect(fills[1].rect, 12 + c.blue, 89, 263, 100);
    EXPECT_EQ(fills[1].colour, 0x00FFFFFFu);
    for (const DrawCall& f : fills) EXPECT_EQ(f.flags, static_cast<uint32_t>(PATCOPY));
}

INSTANTIATE_TEST_SUITE_P(Percentages, BarSplitTest,
                         ::testing::Values(Split{150, 251}, Split{-5, 0}, Split{0, 0}, Split{100, 251},
                                           Split{50, 125}, Split{1, 2}),
                         [](const auto& info) {
                             const int percent = info.param.percent;
                             // Test names may not contain a minus sign, so -5 becomes "minus_5".
                             return (percent < 0 ? "minus_" : "") + std::to_string(percent < 0 ? -percent : percent);
                         });

struct TextLine {
    const char* why;
    std::string text;
    LONG textRight;  // measured right edge
};
using TextLineTest = CaseTest<ProgressTest, TextLine>;

// The text goes out twice: the first call carries DT_CALCRECT and only shrinks the rectangle to
// the text, the second draws into that measured rectangle. The flags 0x8424 and 0x8024 differ in
// just that bit, 0x400.
TEST_P(TextLineTest, TextLineIsMeasuredErasedToItsEndAndDrawn) {
    const TextLine& c = GetParam();
    Draw(40, c.text.c_str());
    auto texts = CallsNamed("DrawTextExA");
    ASSERT_EQ(texts.size(), 2u);
    // The line is as wide as the inside of the bar, 10 + 251 = 261, and lies directly above it.
    ExpectRect(texts[0].rect, 10, 72, 261, 88);
    EXPECT_EQ(texts[0].flags, 0x8424u);
    EXPECT_EQ(texts[0].rectOut.right, c.textRight);
    EXPECT_EQ(texts[1].rect.left, 10);
    EXPECT_EQ(texts[1].rect.right, c.textRight);
    EXPECT_EQ(texts[1].flags, 0x8024u);
    EXPECT_EQ(texts[1].text, c.text);
    auto fills = CallsNamed("PatBlt");
    ASSERT_EQ(fills.size(), 3u);
    // The strip runs from the end of the text to the end of the line, so nothing of a longer
    // earlier text stays behind a shorter one. It stops at row 87, where the bar begins.
    ExpectRect(fills[2].rect, c.textRight, 72, 261, 87);  // the erase strip, 15 rows
    EXPECT_EQ(fills[2].colour, fakewin::FaceColour);
    // The background behind the letters has the same colour as the strip, so the line looks
    // uniform.
    auto background = CallsNamed("SetBkColor");
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].colour, fakewin::FaceColour);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextLineTest, ::testing::Values(
    TextLine{"a name", "Extracting:  a.txt", 10 + 18 * fakewin::CharWidth},
    TextLine{"empty", "", 10},                      // nothing measured: the whole line is erased
    TextLine{"too long", std::string(60, 'w'), 261}),  // cut to the line by the ellipsis
    ByWhy());

// The driver passes its geometry in pixels at 96 DPI; the display grows with
// the window's DPI as the dialog (laid out in dialog units) does. The edge
// stays two pixels.
struct Scale {
    const char* why;
    int dpi;
    RECT bar, inside, line;  // line: the text line as measured from
    LONG eraseBottom;
    int fontHeight;
};
using ScaleTest = CaseTest<ProgressTest, Scale>;

// Two drawings are made, and the checks look at the second: index 1 among the edges, 2 among the
// texts and 3 to 5 among the fills.
TEST_P(ScaleTest, BarTextLineAndFontGrowWithTheDpi) {
    const Scale& c = GetParam();
    fakewin::SetDpi(c.dpi);
    Draw(50, "");
    Draw(100, "Extracting:  a.txt");  // the font is made once, at the first drawing
    auto fonts = CallsNamed("CreateFontA");
    ASSERT_EQ(fonts.size(), 1u);
    // The log keeps the height of a created font in the top field of its rectangle.
    EXPECT_EQ(fonts[0].rect.top, c.fontHeight);
    EXPECT_EQ(fonts[0].text, "MS Sans Serif");
    EXPECT_EQ(fonts[0].object, reinterpret_cast<uintptr_t>(ProgressFont));
    auto edges = CallsNamed("DrawEdge");
    ASSERT_EQ(edges.size(), 2u);
    ExpectRect(edges[1].rect, c.bar.left, c.bar.top, c.bar.right, c.bar.bottom);
    ExpectRect(edges[1].rectOut, c.inside.left, c.inside.top, c.inside.right, c.inside.bottom);
    auto texts = CallsNamed("DrawTextExA");
    // Measuring and drawing happen for the empty text of the first drawing as well, which makes
    // four calls.
    ASSERT_EQ(texts.size(), 4u);
    ExpectRect(texts[2].rect, c.line.left, c.line.top, c.line.right, c.line.bottom);
    auto fills = CallsNamed("PatBlt");
    ASSERT_EQ(fills.size(), 6u);
    // At 100 percent the blue part spans the whole inside, which leaves fill 4 with no width.
    ExpectRect(fills[3].rect, c.inside.left, c.inside.top, c.inside.right, c.inside.bottom);  // all blue
    ExpectRect(fills[5].rect, c.line.left + fakewin::TextWidth("Extracting:  a.txt"), c.line.top, c.line.right,
               c.eraseBottom);
}

// Products are rounded down, and edges are sums of the rounded parts: at 144 DPI the bar ends at
// 15 + 382 = 397. The text line's bottom is one row below the bar's top, and its height is 16 rows
// scaled, so there it runs from 131 - 24 = 107 to 131. Its width is that of the inside, 395 - 17 =
// 378, which gives the right edge 393.
INSTANTIATE_TEST_SUITE_P(Dpis, ScaleTest, ::testing::Values(
    Scale{"dpi_96", 96, {10, 87, 265, 102}, {12, 89, 263, 100}, {10, 72, 261, 88}, 87, 8},
    // 1.5 times: 10, 87, 255, 15 become 15, 130, 382, 22; the line 24 rows high
    Scale{"dpi_144", 144, {15, 130, 397, 152}, {17, 132, 395, 150}, {15, 107, 393, 131}, 130, 12},
    // twice: 20, 174, 510, 30; the line 32 rows high
    Scale{"dpi_192", 192, {20, 174, 530, 204}, {22, 176, 528, 202}, {20, 143, 526, 175}, 174, 16}),
    ByWhy());

// Windows does not delete a brush properly while it is selected into a device context, so the old
// object has to go back first. Creations and deletions are compared pairwise, which also fixes
// their order.
TEST_F(ProgressTest, FontIsSelectedAndEveryBrushIsDeselectedAndDeleted) {
    Draw(50, "Extracting:  b.bin");
    auto created = CallsNamed("CreateSolidBrush");
    ASSERT_EQ(created.size(), 3u);
    auto deleted = CallsNamed("DeleteObject");
    ASSERT_EQ(deleted.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(deleted[i].object, created[i].object);
        EXPECT_EQ(deleted[i].flags, 1u) << "deleted while not selected";
    }
    EXPECT_EQ(fakewin::LiveBrushCount(), 0);
    // Brushes pass through SelectObject too, so it is enough that one of the logged calls names
    // the font.
    bool fontSelected = false;
    for (const DrawCall& c : CallsNamed("SelectObject"))
        fontSelected |= c.object == reinterpret_cast<uintptr_t>(ProgressFont);
    EXPECT_TRUE(fontSelected);
}

TEST_F(ProgressTest, PumpReturnsAtOnceOnAnEmptyQueue) {
    PumpMessages();
    EXPECT_EQ(fakewin::QueueDrainCount(), 1);
    EXPECT_TRUE(fakewin::Dispatched().empty());
}

// WM_QUIT is dispatched like any other message and does not end the drain: the message posted
// behind it must still arrive, in the order of posting.
TEST_F(ProgressTest, PumpDispatchesWmQuitAndGoesOn) {
    fakewin::PostMessage(nullptr, WM_QUIT, 3);
    fakewin::PostMessage(nullptr, WM_USER + 1, 4);
    PumpMessages();
    const auto& sent = fakewin::Dispatched();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(sent[1].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_TRUE(sent[0].translated && sent[1].translated);
    EXPECT_EQ(fakewin::QueueDrainCount(), 1);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the queue was left empty";
}

}  // namespace
