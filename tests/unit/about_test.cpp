// Captions, the About text, centring and the running of a dialog.
#include <gtest/gtest.h>

#include "case_table.h"
#include "sandbox.h"
#include "startup/run_field.h"
#include "ui/about.h"

namespace {

class AboutTest : public Sandbox {};

// The name starts behind the last backslash, slash or drive colon and loses four characters
// whatever they are, so one of four or fewer, such as abcd or a.e, becomes empty.
TEST_F(AboutTest, BaseNameDropsTheLastFourCharacters) {
    struct Case {
        const char* modulePath;
        const char* baseName;
    } cases[] = {
        {"c:\\SETUP.EXE", "SETUP"},
        {"d:\\web\\page.html", "page."},  // a four-letter extension keeps its dot
        {"c:\\x\\abcde", "a"},
        {"c:\\x\\abcd", ""},
        {"c:\\x\\a.e", ""},
        {"c:/tools/pack.exe", "pack"},
        {"e:pack.exe", "pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modulePath);
        fakewin::SetModulePath(c.modulePath);
        EXPECT_STREQ(ProgramBaseName().Chars, c.baseName);
        EXPECT_EQ(std::string(WindowTitle().Chars), std::string("Vemix SelfExtract  -  [") + c.baseName + "]");
    }
}

struct AboutInfo {
    const char* why;
    std::string info, expectedStart;  // expectedStart: before the fixed credit lines
};
using AboutTextTest = CaseTest<AboutTest, AboutInfo>;

// SetConfigFields pads the info field with blanks, so the box must show it with the trailing ones
// cut. An info text that is not set leaves only blanks, which have to shrink to nothing before the
// fixed lines.
TEST_P(AboutTextTest, AboutTextIsTrimmedInfoThenTheFixedCredit) {
    const std::string fixed = "\r\rThis Selfextracting Zip was created with\r\r";
    const std::string expectedStart = GetParam().expectedStart + fixed;
    fakewin::SetModulePath("c:\\SETUP.EXE");
    SetConfigFields("", GetParam().info);
    ShowAbout(fakewin::DialogWindow());
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    const auto& box = fakewin::MessageBoxes()[0];
    // rfind with position 0 can match only at the very start, so this tests the prefix.
    EXPECT_EQ(box.text.rfind(expectedStart, 0), 0u) << box.text;
    std::string credit = box.text.substr(expectedStart.size());
    EXPECT_EQ(credit.find('\n'), std::string::npos) << "the fixed part breaks lines with CR alone";
    EXPECT_NE(credit.find("Vemix"), std::string::npos);
    EXPECT_EQ(std::count(credit.begin(), credit.end(), '\r'), 2) << "three credit lines";
    EXPECT_EQ(box.caption, "Vemix SelfExtract  -  [SETUP]");
    // 0x40 is MB_ICONINFORMATION with the plain OK button.
    EXPECT_EQ(box.type, 0x40u);
    EXPECT_EQ(box.owner, fakewin::DialogWindow());
}

INSTANTIATE_TEST_SUITE_P(Infos, AboutTextTest, ::testing::Values(
    AboutInfo{"no info", "", ""},
    AboutInfo{"trailing blanks trimmed", "Tools for the lab\r\nVersion 2   ", "Tools for the lab\r\nVersion 2"},
    AboutInfo{"leading blanks stay", "  leading blanks stay", "  leading blanks stay"}), ByWhy());

// CenterWindow runs inside a live dialog, whose rectangle the layer reports.
RECT centreRect;
// RunDialog hands the procedure no data of its own, so the rectangle reaches it through
// centreRect. Ending the dialog at WM_INITDIALOG makes RunDialog return 5, which shows that the
// procedure ran.
INT_PTR CALLBACK CentreAtInit(HWND dialog, UINT message, WPARAM, LPARAM init) {
    if (message != WM_INITDIALOG) return FALSE;
    EXPECT_EQ(init, 0) << "RunDialog passes 0";
    fakewin::SetDialogRect(centreRect);
    CenterWindow(dialog);
    EndDialog(dialog, 5);
    return FALSE;
}

// The position is half of screen size minus window size: 800 - 901 = -101 gives -50, where
// rounding down would give -51. The third window starts at negative coordinates but measures 640
// by 480, so it lands on 0, 0.
TEST_F(AboutTest, CenterWindowUsesTruncatingDivision) {
    struct Case {
        int screenW, screenH;
        RECT window;
        int x, y;
    } cases[] = {
        {1024, 768, {100, 50, 463, 250}, 330, 284},  // (1024-363)/2, (768-200)/2
        {800, 600, {0, 0, 901, 603}, -50, -1},       // -101/2 and -3/2 round toward zero
        {640, 480, {-20, -30, 620, 450}, 0, 0},
    };
    for (const Case& c : cases) {
        fakewin::SetScreenSize(c.screenW, c.screenH);
        centreRect = c.window;
        EXPECT_EQ(RunDialog(nullptr, "MainDialog", nullptr, CentreAtInit), 5);
        // Positions pile up over the loop, so the last one belongs to this case.
        const auto& pos = fakewin::WindowPositions().back();
        EXPECT_EQ(pos.x, c.x);
        EXPECT_EQ(pos.y, c.y);
        EXPECT_EQ(pos.after, HWND_TOP);
        EXPECT_EQ(pos.flags, static_cast<UINT>(SWP_NOSIZE | SWP_NOZORDER));
        EXPECT_EQ(pos.window, fakewin::DialogWindow());
    }
}

// The empty position list shows that CentreAtInit did not get as far as centring anything.
TEST_F(AboutTest, RunDialogReportsAMissingTemplate) {
    EXPECT_EQ(RunDialog(nullptr, "NoSuchDialog", nullptr, CentreAtInit), -1);
    EXPECT_TRUE(fakewin::WindowPositions().empty());
}

}  // namespace
