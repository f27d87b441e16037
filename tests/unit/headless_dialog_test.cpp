// The headless window layer itself: the control table it shares with the
// resource script, how scripted actions arrive through the queue, how an idle
// dialog ends, and the drawing bookkeeping tests rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/linux/fake.h"
#include "ui/progress.h"
#include "ui/resources/control_ids.h"

namespace {

// ---- The resource script, read as text --------------------------------------

struct ScriptControl {
    // A control line of the script cut down to what the test compares. EDITTEXT lines carry no
    // text, so text stays empty for them.
    std::string keyword, text, idName;
    uint32_t style = 0;
};

// Cuts at commas outside double quotes, so "Yes, go",IDC_START,10 gives three parts, not four. The
// quotes stay in the part, and the caller strips them. The result has at least one part, even for
// an empty line.
std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    for (std::string& p : parts) {
        // A part of nothing but spaces is emptied here, because find_first_not_of returns npos.
        // The next line then wraps npos + 1 to 0, which is a valid position in an empty string.
        p.erase(0, p.find_first_not_of(' '));
        p.erase(p.find_last_not_of(' ') + 1);
    }
    return parts;
}

// Combines style names into their bits: "WS_CHILD | WS_VISIBLE | SS_RIGHT" gives 0x50000002. Words
// are split at whitespace only, so the script must put spaces around each bar; "A|B" would count
// as one unknown name.
uint32_t StyleValue(const std::string& flags) {
    static const std::map<std::string, uint32_t> values = {
        {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000}, {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000}, {"WS_BORDER", 0x00800000}, {"WS_DISABLED", 0x08000000},
        {"SS_LEFT", 0}, {"SS_RIGHT", 2}, {"ES_LEFT", 0}, {"ES_AUTOHSCROLL", 0x80},
        {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}};
    uint32_t style = 0;
    std::istringstream in(flags);
    std::string word;
    while (in >> word) {
        if (word == "|") continue;
        auto it = values.find(word);
        // An unknown name fails the test without stopping it, so the iterator has to be checked
        // again before it is used.
        EXPECT_NE(it, values.end()) << "unknown style " << word;
        if (it != values.end()) style |= it->second;
    }
    return style;
}

// Reads the script line by line, so a control must stand on one line with its style as the last
// argument. Lines with other keywords are skipped. If the file can't be opened, the list is empty
// and the caption untouched; the caller's comparisons have to catch that.
std::vector<ScriptControl> ControlsOfScript(std::string* caption) {
    std::ifstream in(std::string(SOURCE_DIR) + "/src/ui/resources/stub.rc");
    std::vector<ScriptControl> controls;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "CAPTION") *caption = line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        if (keyword != "LTEXT" && keyword != "RTEXT" && keyword != "EDITTEXT" && keyword != "PUSHBUTTON" &&
            keyword != "DEFPUSHBUTTON")
            continue;
        // With the keyword cut off, the first argument is the quoted text, or the id for EDITTEXT.
        std::vector<std::string> args = SplitArguments(line.substr(line.find(keyword) + keyword.size()));
        ScriptControl c{keyword};
        if (keyword != "EDITTEXT") {
            // Drops the surrounding quotes. Removing the text from the list then puts the id at
            // args[0] for both line shapes.
            c.text = args[0].substr(1, args[0].size() - 2);
            args.erase(args.begin());
        }
        c.idName = args[0];
        c.style = StyleValue(args.back());
        controls.push_back(c);
    }
    return controls;
}

// Controls are compared by position, so the table must keep the order of the script as well as its
// contents.
TEST(HeadlessDialog, ControlTableAgreesWithTheResourceScript) {
    const std::map<std::string, int> ids = {{"IDC_CANCEL", IDC_CANCEL}, {"IDC_START", IDC_START},
                                            {"IDC_BANNER", IDC_BANNER}, {"IDC_DESTDIR", IDC_DESTDIR},
                                            {"IDC_PROMPT", IDC_PROMPT}, {"IDC_CREDIT", IDC_CREDIT},
                                            {"IDC_ABOUT", IDC_ABOUT}};
    const std::map<std::string, std::string> classes = {{"LTEXT", "static"}, {"RTEXT", "static"},
                                                        {"EDITTEXT", "edit"}, {"PUSHBUTTON", "button"},
                                                        {"DEFPUSHBUTTON", "button"}};
    std::string caption;
    std::vector<ScriptControl> script = ControlsOfScript(&caption);
    const auto& table = fakewin::MainDialogTemplate();
    EXPECT_EQ(caption, fakewin::MainDialogCaption);
    // Must be an ASSERT: the loop indexes both lists up to the table's size.
    ASSERT_EQ(script.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(script[i].idName);
        // Stops before ids.at() would throw on a name the map lacks. classes.at() needs no such
        // check, since ControlsOfScript passes on only the five keywords listed there.
        ASSERT_TRUE(ids.count(script[i].idName));
        EXPECT_EQ(table[i].id, ids.at(script[i].idName));
        EXPECT_EQ(table[i].className, classes.at(script[i].keyword));
        EXPECT_EQ(table[i].text, script[i].text);
        EXPECT_EQ(table[i].style, script[i].style);
    }
}

// ---- Scripted actions and drains ---------------------------------------------

// A dialog whose Start runs `pumps` drains, like a driver with that many
// entries, and which notes in which drain every command arrived.
struct Recorder {
    int pumps = 3;
    int currentPump = 0;  // 0: outside Start
    std::vector<std::pair<int, int>> commands;  // (id, pump it arrived in)
    // Makes the procedure decline even the close command, so that it never calls EndDialog itself.
    bool ignoreEverything = false;
} recorder;

// Notes each command before acting on it, so the one that ends the dialog is recorded too.
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND || recorder.ignoreEverything) return FALSE;
    int id = LOWORD(wParam);
    recorder.commands.push_back({id, recorder.currentPump});
    // A Start that arrives during a drain is recorded but does not begin a second, nested run of
    // pumps.
    if (id == IDC_START && recorder.currentPump == 0) {
        for (int j = 1; j <= recorder.pumps; ++j) {
            recorder.currentPump = j;
            PumpMessages();
        }
        recorder.currentPump = 0;
        EndDialog(dialog, IDC_START);
    } else if (id == IDCANCEL || id == IDC_CANCEL) {
        // The id received becomes the result of DialogBoxParamA, so the tests see a close as
        // IDCANCEL.
        EndDialog(dialog, id);
    }
    return TRUE;
}

class ScriptedDialog : public ::testing::Test {
protected:
    // The recorder is a global because the dialog procedure is a plain function. Tests that loop
    // over cases call this again for each one; otherwise scripted actions and recorded commands
    // would carry over.
    void SetUp() override {
        fakewin::Reset();
        recorder = Recorder{};
    }
    INT_PTR Run() { return DialogBoxParamA(nullptr, "MainDialog", nullptr, RecordingProc, 0); }
};

// Start runs three pumps, so an action meant for drain 4 finds no such drain and the dialog ends
// without it.
TEST_F(ScriptedDialog, ActionArrivesInsideTheDrainItNames) {
    struct Case {
        int atDrain;
        int arrivesInPump;  // -1: never delivered
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atDrain);
        SetUp();
        fakewin::Script({fakewin::UserAction::Press, IDC_ABOUT, "", c.atDrain});
        EXPECT_EQ(Run(), IDC_START);
        std::vector<std::pair<int, int>> expected = {{IDC_START, 0}};
        if (c.arrivesInPump > 0) expected.push_back({IDC_ABOUT, c.arrivesInPump});
        EXPECT_EQ(recorder.commands, expected);
        EXPECT_EQ(fakewin::QueueDrainCount(), 3) << "one drain per pump, however many messages it carried";
    }
}

// Close ends the dialog before Start is pressed by default, so no pump runs and the drain count
// stays 0.
TEST_F(ScriptedDialog, ActionsAtDrainZeroComeBeforeTheDefaultPressInScriptOrder) {
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, "d:\\x"});
    fakewin::Script({fakewin::UserAction::Press, IDC_ABOUT});
    fakewin::Script({fakewin::UserAction::Close});
    EXPECT_EQ(Run(), IDCANCEL);
    std::vector<std::pair<int, int>> expected = {{IDC_DESTDIR, 0}, {IDC_ABOUT, 0}, {IDCANCEL, 0}};
    EXPECT_EQ(recorder.commands, expected) << "typing notifies the dialog with the edit box's id";
    EXPECT_EQ(fakewin::Control(IDC_DESTDIR)->text, "d:\\x");
    EXPECT_EQ(fakewin::QueueDrainCount(), 0);
}

// The rows stop at successive stages: the default press ends the dialog; with 0 there is no press
// and the close ends it; with both ignored it is ended with -1.
TEST_F(ScriptedDialog, IdleDialogIsPressedThenClosedThenEnded) {
    struct Case {
        int defaultPress;
        bool ignoreEverything;
        INT_PTR result;
        std::vector<std::pair<int, int>> commands;
    } cases[] = {
        {IDC_START, false, IDC_START, {{IDC_START, 0}}},
        {0, false, IDCANCEL, {{IDCANCEL, 0}}},
        {IDC_START, true, -1, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        fakewin::DefaultPress(c.defaultPress);
        // Has to follow SetUp(), which puts the flag back to false.
        recorder.ignoreEverything = c.ignoreEverything;
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(recorder.commands, c.commands);
        EXPECT_FALSE(fakewin::DialogRunning());
    }
}

TEST_F(ScriptedDialog, ActionsOnHiddenOrDisabledControlsAreDropped) {
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 2});
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, "typed", 2});
    recorder.pumps = 2;
    // Start hides the edit box and disables Cancel before the pumps run.
    struct Hider {
        static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_COMMAND && LOWORD(wParam) == IDC_START && recorder.currentPump == 0) {
                ShowWindow(GetDlgItem(dialog, IDC_DESTDIR), SW_HIDE);
                EnableWindow(GetDlgItem(dialog, IDC_CANCEL), FALSE);
            }
            // Passed on only after the controls are changed, because this call runs the pumps in
            // which the scripted actions fall due.
            return RecordingProc(dialog, message, wParam, lParam);
        }
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, "MainDialog", nullptr, Hider::Proc, 0), IDC_START);
    EXPECT_EQ(fakewin::DroppedActions().size(), 2u);
    EXPECT_EQ(fakewin::Control(IDC_DESTDIR)->text, "");
    // Only Start was recorded: the dropped typing sent no notification either.
    EXPECT_EQ(recorder.commands.size(), 1u);
}

TEST_F(ScriptedDialog, UnknownTemplateRunsNothing) {
    EXPECT_EQ(DialogBoxParamA(nullptr, "OtherDialog", nullptr, RecordingProc, 0), -1);
    EXPECT_TRUE(recorder.commands.empty());
}

// The size includes the terminator: 7 holds all of "abcdef", 6 cuts it to "abcde", and 1 leaves
// room for the terminator alone. The checks run in WM_INITDIALOG, where the dialog's controls
// exist.
TEST(HeadlessControls, GetDlgItemTextCopiesAtMostSizeMinusOne) {
    fakewin::Reset();
    struct Reader {
        static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM, LPARAM) {
            if (message != WM_INITDIALOG) return FALSE;
            SetDlgItemTextA(dialog, IDC_DESTDIR, "abcdef");
            char buffer[8];
            struct {
                int size;
                UINT count;
                const char* text;
            } cases[] = {{8, 6, "abcdef"}, {7, 6, "abcdef"}, {6, 5, "abcde"}, {1, 0, ""}};
            for (const auto& c : cases) {
                // Wipes the previous case's terminator, which could otherwise hide a missing one.
                std::fill(std::begin(buffer), std::end(buffer), 'x');
                EXPECT_EQ(GetDlgItemTextA(dialog, IDC_DESTDIR, buffer, c.size), c.count);
                EXPECT_STREQ(buffer, c.text);
            }
            EXPECT_EQ(GetDlgItemTextA(dialog, 999, buffer, 8), 0u);
            // The result 7 shows the outer test that the procedure really got through its checks.
            EndDialog(dialog, 7);
            return FALSE;
        }
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, "MainDialog", nullptr, Reader::Proc, 0), 7);
}

// ---- Drawing bookkeeping -----------------------------------------------------

TEST(HeadlessDrawing, SunkenEdgeAdjustsByTwoOnEachSide) {
    fakewin::Reset();
    HDC dc = GetDC(nullptr);
    RECT r{10, 20, 110, 35};
    // BF_ADJUST shrinks the rectangle to the area inside the edge: 10 + 2 = 12 on the left, 110 -
    // 2 = 108 on the right. Without the flag, as below, it stays as it was.
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.right, 108);
    EXPECT_EQ(r.bottom, 33);
    RECT unchanged{10, 20, 110, 35};
    DrawEdge(dc, &unchanged, EDGE_SUNKEN, BF_RECT);
    EXPECT_EQ(unchanged.left, 10);
    EXPECT_EQ(unchanged.right, 110);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(fakewin::OpenDCCount(), 0);
}

TEST(HeadlessDrawing, BrushStillSelectedCannotBeDeleted) {
    fakewin::Reset();
    HDC dc = GetDC(nullptr);
    HBRUSH brush = CreateSolidBrush(0x123456);
    HGDIOBJ previous = SelectObject(dc, brush);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(previous), fakewin::StockBrush);
    // The refused deletion leaves the brush alive and counted. Selecting the previous brush back
    // releases it, and only then does deletion succeed.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(fakewin::LiveBrushCount(), 1);
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(fakewin::LiveBrushCount(), 0);
    ReleaseDC(nullptr, dc);
}

TEST(HeadlessDrawing, MeasuredTextIsCutToTheRectangleOnlyWithEllipsis) {
    fakewin::Reset();
    HDC dc = GetDC(nullptr);
    char text[] = "0123456789";  // 60 pixels
    RECT wide{5, 0, 100, 16}, narrow{5, 0, 40, 16}, plain{5, 0, 40, 16};
    // Ten characters take 60 pixels, so the right edge moves to 5 + 60 = 65. In the narrow
    // rectangle 65 would pass 40, so the edge stays at 40.
    DrawTextExA(dc, text, -1, &wide, DT_CALCRECT | DT_END_ELLIPSIS, nullptr);
    DrawTextExA(dc, text, -1, &narrow, DT_CALCRECT | DT_END_ELLIPSIS, nullptr);
    // The count 4 measures only "0123", where -1 above means up to the terminator.
    DrawTextExA(dc, text, 4, &plain, DT_CALCRECT, nullptr);
    EXPECT_EQ(wide.right, 65);
    EXPECT_EQ(narrow.right, 40);
    EXPECT_EQ(plain.right, 5 + 4 * fakewin::CharWidth);
    EXPECT_EQ(wide.bottom, fakewin::LineHeight);
    ReleaseDC(nullptr, dc);
}

}  // namespace
