// The main dialog run through the headless layer: initialisation in both
// modes, the About box at the first paint, the completion of the destination,
// Cancel before and during Start, and the procedure's return values.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/extract.h"
#include "common/stub_image.h"
#include "case_table.h"
#include "sandbox.h"
#include "zip_fixtures.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

namespace {

// The fixture runs the real dialog procedure to its end first and checks afterwards. The helpers
// read what the headless layer recorded, so control texts, draw calls and message boxes can still
// be examined once the dialog has ended.
class MainDialogTest : public Sandbox {
protected:
    // Without a script or a DefaultPress(0) the idle dialog presses Start, so a test that only
    // wants to look at the dialog must call DefaultPress(0) before this.
    INT_PTR RunMainDialog() { return RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc); }
    static std::string Text(int id) { return fakewin::Control(id)->text; }
    // Counts exact name matches among the recorded drawing calls. A result of 0 is how the tests
    // show that a kind of drawing never happened.
    static size_t CountCalls(const std::string& name) {
        size_t n = 0;
        for (const auto& c : fakewin::DrawCalls()) n += c.call == name;
        return n;
    }
};

TEST_F(MainDialogTest, NormalModeShowsTheDestinationWithBackslash) {
    fakewin::SetModulePath("c:\\Downloads\\pack.exe");
    SetConfigFields("% c:\\Data", "", "Banner of the archive");
    // A run field beginning with "% " carries a destination and makes the parse return false, the
    // normal mode. Setup mode's "@@" field returns true.
    ASSERT_FALSE(ParseRunField());
    fakewin::DefaultPress(0);  // look, then close
    RunMainDialog();

    EXPECT_EQ(fakewin::DialogCaption(), "Vemix SelfExtract  -  [pack]");
    // The banner keeps the padding of its fixed-size field, so the expected text is padded to
    // BannerTextSize before the comparison.
    EXPECT_EQ(Text(IDC_BANNER), stubimage::Padded("Banner of the archive", BannerTextSize));
    EXPECT_EQ(Text(IDC_DESTDIR), "c:\\Data\\");
    EXPECT_EQ(Text(IDC_PROMPT), "\r\rExtract to:");
    EXPECT_TRUE(fakewin::Control(IDC_DESTDIR)->visible);
    EXPECT_TRUE(fakewin::Control(IDC_DESTDIR)->enabled);
    EXPECT_EQ(fakewin::FocusedControlId(), 0) << "WM_INITDIALOG returns FALSE and sets no focus";
    EXPECT_NE(DialogIcon, nullptr);
    EXPECT_EQ(fakewin::LastClassIcon(), DialogIcon);
    EXPECT_EQ(CountCalls("CreateFontA"), 0u) << "the progress font comes with the first drawing";
    ASSERT_EQ(fakewin::WindowPositions().size(), 1u) << "centred once";
    EXPECT_EQ(fakewin::WindowPositions()[0].flags, static_cast<UINT>(SWP_NOSIZE | SWP_NOZORDER));
}

TEST_F(MainDialogTest, SetupModeHidesTheEditBoxAndNamesTheProgram) {
    fakewin::SetModulePath("c:\\Downloads\\SETUP.EXE");
    SetConfigFields("@@Install.exe");
    ASSERT_TRUE(ParseRunField());
    // DestDir is filled by hand after the parse, because the run field here names a program and
    // not a folder. The dialog appends the backslash: "c:\Temp3" is shown as "c:\Temp3\".
    std::strcpy(DestDir, "c:\\Temp3");
    fakewin::DefaultPress(0);
    RunMainDialog();

    // The name in the prompt comes from the module path, "SETUP.EXE" without its extension, and
    // not from the Install.exe in the run field.
    EXPECT_EQ(Text(IDC_PROMPT), "This program will selfextract and install SETUP.");
    EXPECT_EQ(Text(IDC_DESTDIR), "c:\\Temp3\\");
    EXPECT_FALSE(fakewin::Control(IDC_DESTDIR)->visible);
    EXPECT_FALSE(fakewin::Control(IDC_DESTDIR)->enabled);
    // With the edit box hidden and disabled, the focus goes to Start. In normal mode the dialog
    // sets none.
    EXPECT_EQ(fakewin::FocusedControlId(), IDC_START);
}

// A destination longer than the box shows its end, where the product's own
// folder is: the caret stands after the last character, and the edit box
// (ES_AUTOHSCROLL) scrolls to it.
TEST_F(MainDialogTest, DestinationBoxShowsTheEndOfTheDestination) {
    const std::string dest = "C:\\users\\someone\\AppData\\Local\\Programs\\My Product";
    SetConfigFields("% " + dest);
    ASSERT_FALSE(ParseRunField());
    fakewin::DefaultPress(0);
    RunMainDialog();
    const fakewin::ControlState* edit = fakewin::Control(IDC_DESTDIR);
    ASSERT_EQ(edit->text, dest + "\\");
    // Equal start and end mean a bare caret with no selection. The destination has 50 characters
    // and the added backslash makes 51, so both positions must be 51.
    EXPECT_EQ(edit->selStart, static_cast<int>(edit->text.size()));
    EXPECT_EQ(edit->selEnd, static_cast<int>(edit->text.size()));
}

TEST_F(MainDialogTest, EmptyDestinationShowsABackslash) {
    fakewin::DefaultPress(0);
    RunMainDialog();
    // The backslash is appended to an empty destination too, so it is the whole text of the box.
    EXPECT_EQ(Text(IDC_DESTDIR), "\\");
}

// One case: the info text of the configuration and whether the About box must appear by itself.
// The why field names the case in the test output.
struct FirstPaint {
    const char* why;
    std::string info;
    bool shown;
};
using FirstPaintTest = CaseTest<MainDialogTest, FirstPaint>;

TEST_P(FirstPaintTest, AboutBoxAtTheFirstPaintUnlessInfoBeginsWithTenBlanks) {
    const FirstPaint& c = GetParam();
    SetConfigFields("", c.info);
    fakewin::FailGetDC(1);  // the first paint is left unvalidated, so a second one comes
    fakewin::DefaultPress(0);
    RunMainDialog();
    // Two paints arrive but at most one box may appear, so this also checks that the second paint
    // does not show it again.
    ASSERT_EQ(fakewin::MessageBoxes().size(), c.shown ? 1u : 0u);
    if (c.shown) {
        const auto& box = fakewin::MessageBoxes()[0];
        EXPECT_EQ(box.owner, fakewin::DialogWindow());
        EXPECT_EQ(box.caption, std::string(WindowTitle().Chars));
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        // Only the beginning is compared, because the box adds its own text after the info.
        EXPECT_EQ(box.text.substr(0, c.info.size()), c.info);
    }
    // The repeated paint draws the icon, and only it.
    ASSERT_EQ(CountCalls("DrawIcon"), 1u);
    for (const auto& call : fakewin::DrawCalls()) {
        if (call.call != "DrawIcon") continue;
        EXPECT_EQ(call.rect.left, 15);
        EXPECT_EQ(call.rect.top, 15);
        EXPECT_EQ(call.object, reinterpret_cast<uintptr_t>(DialogIcon));
    }
    // The failed GetDC has nothing to release and the successful one must be released, so the
    // count has to return to zero.
    EXPECT_EQ(fakewin::OpenDCCount(), 0);
}

// The boundary lies between nine and ten leading blanks: ten suppress the box even with an "x"
// after them, nine do not. Empty info suppresses it as well.
INSTANTIATE_TEST_SUITE_P(Infos, FirstPaintTest, ::testing::Values(
    FirstPaint{"no info", "", false},
    FirstPaint{"ten blanks, then text", "          x", false},
    FirstPaint{"nine blanks, then text", "         x", true},
    FirstPaint{"text", "Contents: tools", true}), ByWhy());

TEST_F(MainDialogTest, AboutButtonShowsTheBoxEvenForBlankInfo) {
    fakewin::Script({fakewin::UserAction::Press, IDC_ABOUT});
    fakewin::DefaultPress(0);
    RunMainDialog();
    // Blank info shows nothing at the first paint, so the single box must come from the button.
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].owner, fakewin::DialogWindow());
    // rfind with position 0 can match only at the start of the text, which makes this a test for a
    // prefix.
    EXPECT_EQ(fakewin::MessageBoxes()[0].text.rfind("\r\rThis Selfextracting Zip was created with\r\r", 0), 0u);
}

// One case: the text put into the edit box and what DestDir must hold after Start.
struct Typed {
    const char* why;
    std::string typed, completed;
};
using CompletionTest = CaseTest<MainDialogTest, Typed>;

// Text without a drive takes the drive of the module path. "Temp" gets "D:\" in front, while
// "\Temp" already has its backslash and gets only "D:". Text that names a drive stays as typed, so
// "C:Data" is not given a root.
TEST_P(CompletionTest, StartCompletesAMissingDriveFromTheProgramPath) {
    const Typed& c = GetParam();
    fakewin::SetModulePath("D:\\Programs\\pack.exe");
    std::strcpy(DestDir, "c:\\a\\rather\\long\\previous\\destination");
    // Only the text is scripted. The press of Start that follows is the idle dialog's default.
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, c.typed});
    EXPECT_EQ(RunMainDialog(), IDC_START);
    EXPECT_EQ(std::string(DestDir), c.completed);
    EXPECT_FALSE(fakewin::Control(IDC_DESTDIR)->visible);
    EXPECT_FALSE(fakewin::Control(IDC_DESTDIR)->enabled);
    EXPECT_EQ(Text(IDC_PROMPT), "");
    EXPECT_EQ(fakewin::FocusedControlId(), IDC_START);
    EXPECT_FALSE(UserCancelled);
}

INSTANTIATE_TEST_SUITE_P(Destinations, CompletionTest, ::testing::Values(
    Typed{"folder", "Temp", "D:\\Temp"},
    Typed{"folder from the root", "\\Temp", "D:\\Temp"},
    Typed{"nothing", "", "D:\\"},
    Typed{"folder and subfolder", "Temp\\Sub", "D:\\Temp\\Sub"},
    Typed{"with drive and root", "C:\\Data", "C:\\Data"},
    Typed{"with drive only", "C:Data", "C:Data"},
    Typed{"network share", "\\\\server\\share", "D:\\\\server\\share"},
    // far shorter than what DestDir held before: nothing of it may remain
    Typed{"one letter", "x", "D:\\x"}), ByWhy());

TEST_F(MainDialogTest, StartEntersAnExistingDestination) {
    fs::create_directories(Host("c:\\out"));
    SetConfigFields("% c:\\out");
    ParseRunField();
    EXPECT_EQ(RunMainDialog(), IDC_START);
    EXPECT_EQ(fakewin::CurrentDirectory(), "c:\\out");
}

TEST_F(MainDialogTest, CompletedDestinationTooLongIsRefusedAndCanBeCorrected) {
    fakewin::SetModulePath("D:\\pack.exe");
    std::strcpy(DestDir, "c:\\before");
    // The completed text has 3 + 255 = 258 characters.
    std::string typed(255, 'a');  // completion makes it "D:\" and 255 characters
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, typed});
    fakewin::Script({fakewin::UserAction::Press, IDC_START});
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, "short"});
    fakewin::Script({fakewin::UserAction::Press, IDC_START});
    // The check runs while a box is being shown, because DestDir has to be seen between the
    // refusal and the correction. Once the second Start has run, it holds "D:\short".
    struct Watcher {
        static void Check(const fakewin::MessageBoxRecord& box) {
            if (box.caption == "Archive error..") return;  // the corrected Start's run: no program file is open
            EXPECT_EQ(box.caption, LongFolderCaption);
            EXPECT_EQ(box.text, "D:\\" + std::string(255, 'a'));
            EXPECT_STREQ(DestDir, "c:\\before\\") << "DestDir keeps what the dialog showed";
        }
    };
    fakewin::OnMessageBox(Watcher::Check);
    EXPECT_EQ(RunMainDialog(), IDC_START);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 2u);
    EXPECT_EQ(fakewin::MessageBoxes()[1].text, "Error finding attached archive.");
    EXPECT_EQ(std::string(DestDir), "D:\\short");
    // The second SetText can reach the edit box only if the refusal made it usable again, so a
    // dropped action would reveal a box left disabled.
    EXPECT_FALSE(fakewin::DroppedActions().size()) << "the edit box was given back for the correction";
}

TEST_F(MainDialogTest, RefusedDestinationLeavesTheEditBoxUsable) {
    fakewin::SetModulePath("D:\\pack.exe");
    fakewin::Script({fakewin::UserAction::SetText, IDC_DESTDIR, std::string(254, 'b')});
    RunMainDialog();  // Start is pressed by the idle dialog, then the close box
    EXPECT_EQ(fakewin::LastDialogResult(), IDCANCEL);
    EXPECT_TRUE(fakewin::Control(IDC_DESTDIR)->visible);
    EXPECT_TRUE(fakewin::Control(IDC_DESTDIR)->enabled);
    // The focus returns to the edit box, where the text has to be corrected, and the prompt
    // cleared by Start is back.
    EXPECT_EQ(fakewin::FocusedControlId(), IDC_DESTDIR);
    EXPECT_EQ(Text(IDC_PROMPT), "\r\rExtract to:");
}

struct EarlyCancel {
    const char* why;
    fakewin::UserAction action;
    INT_PTR result;
};
using EarlyCancelTest = CaseTest<MainDialogTest, EarlyCancel>;

TEST_P(EarlyCancelTest, CancelBeforeStartEndsWithItsOwnId) {
    // The folder must exist beforehand, since the test expects it to be the current directory at
    // the end even though the dialog was cancelled.
    fs::create_directories(Host("c:\\out"));
    SetConfigFields("% c:\\out");
    ParseRunField();
    fakewin::Script(GetParam().action);
    EXPECT_EQ(RunMainDialog(), GetParam().result);
    EXPECT_TRUE(UserCancelled);
    EXPECT_TRUE(AbortRequested);
    // Start never runs here, so the cancel's own call is the only one and its id is the dialog's
    // result.
    EXPECT_EQ(fakewin::EndDialogCalls().size(), 1u);
    EXPECT_EQ(fakewin::CurrentDirectory(), "c:\\out");
    EXPECT_STREQ(DestDir, "c:\\out\\") << "the edit box is not read";
}

INSTANTIATE_TEST_SUITE_P(Ways, EarlyCancelTest, ::testing::Values(
    EarlyCancel{"cancel button", {fakewin::UserAction::Press, IDC_CANCEL}, IDC_CANCEL},
    EarlyCancel{"close box", {fakewin::UserAction::Close}, IDCANCEL}), ByWhy());

TEST_F(MainDialogTest, CancelDispatchedByStartsDrainEndsWith102AndExtractsNothing) {
    WriteProgram("c:\\pack.exe", StoredZipEntry("a.txt", "data"));
    SetConfigFields("% c:\\out");
    ParseRunField();
    fakewin::Script({fakewin::UserAction::Press, IDC_START});
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL});  // still queued when Start drains
    EXPECT_EQ(RunMainDialog(), IDC_START);
    // Cancel is handled inside Start's drain and ends the dialog first. Start then notices it,
    // skips the extraction and ends the dialog again. The later call decides the result, hence
    // IDC_START above.
    EXPECT_EQ(fakewin::EndDialogCalls(), (std::vector<INT_PTR>{IDC_CANCEL, IDC_START}));
    EXPECT_TRUE(UserCancelled);
    EXPECT_TRUE(AbortRequested) << "the driver never ran to clear it";
    EXPECT_EQ(CountCalls("PatBlt"), 0u) << "no progress drawn";
    EXPECT_FALSE(fs::exists(Host("c:\\out\\a.txt")));
}

// The whole program flow, so that the driver has its archive open.
struct LateCancel {
    const char* why;
    fakewin::UserAction cancel;
    // The id of the first EndDialog call, made by the cancel. The dialog's final result is
    // IDC_START in both cases.
    INT_PTR cancelResult;
};
using LateCancelTest = CaseTest<MainDialogTest, LateCancel>;

TEST_P(LateCancelTest, CancelDuringExtractionStopsTheDriverAndEndsWith102) {
    const LateCancel& c = GetParam();
    Bytes archive;
    // The three entries are joined end to end in the order of extraction, which decides what
    // exists when the cancel arrives: a.txt complete, b.txt created but empty, c.txt not begun.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        Bytes entry = StoredZipEntry(name, std::string("data of ") + name);
        archive.insert(archive.end(), entry.begin(), entry.end());
    }
    WriteProgram("c:\\pack.exe", archive);
    SetConfigFields("% c:\\out");
    fakewin::Script(c.cancel);  // drain 3: the pump after the second entry's progress
    EXPECT_EQ(RunProgram(), 1223u) << "ERROR_CANCELLED";
    EXPECT_EQ(fakewin::LastDialogResult(), IDC_START);
    EXPECT_TRUE(fakewin::MessageBoxes().empty()) << "no result text after a cancel";
    EXPECT_TRUE(fakewin::ShellCalls().empty()) << "nothing is opened after a cancel";
    EXPECT_EQ(fakewin::EndDialogCalls(), (std::vector<INT_PTR>{c.cancelResult, IDC_START}));
    EXPECT_TRUE(UserCancelled);
    EXPECT_EQ(ResultMessage.Length, 0u);
    EXPECT_EQ(ReadHostFile(Host("c:\\out\\a.txt")), BytesOf("data of a.txt"));
    EXPECT_TRUE(fs::exists(Host("c:\\out\\b.txt")));
    EXPECT_EQ(fs::file_size(Host("c:\\out\\b.txt")), 0u) << "no data after the progress last named it";
    EXPECT_FALSE(fs::exists(Host("c:\\out\\c.txt")));
    EXPECT_EQ(fakewin::CurrentDirectory(), "c:\\out");
    EXPECT_EQ(fakewin::LiveBrushCount(), 0);
    EXPECT_EQ(fakewin::OpenDCCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, LateCancelTest, ::testing::Values(
    LateCancel{"cancel button", {fakewin::UserAction::Press, IDC_CANCEL, "", 3}, IDC_CANCEL},
    LateCancel{"close box", {fakewin::UserAction::Close, 0, "", 3}, IDCANCEL}), ByWhy());

TEST_F(MainDialogTest, SecondStartDispatchedByTheDrainIsIgnored) {
    fakewin::Script({fakewin::UserAction::Press, IDC_START});
    fakewin::Script({fakewin::UserAction::Press, IDC_START});
    EXPECT_EQ(RunMainDialog(), IDC_START);
    // A second pass through Start would add another EndDialog call and another drain.
    EXPECT_EQ(fakewin::EndDialogCalls(), (std::vector<INT_PTR>{IDC_START}));
    EXPECT_EQ(fakewin::QueueDrainCount(), 1) << "only the first Start drained the queue";
    // The flag must be down again once Start has finished, or a later Start would be ignored.
    EXPECT_FALSE(StartRunning);
}

// Every message goes to MainDialogProc from inside a live dialog (a wrapper
// procedure plays them at its own WM_INITDIALOG), so each branch does its
// real work; only the returned value is checked here.
struct ReturnCase {
    const char* what;
    UINT message;
    WPARAM wParam;
    // Makes the next GetDC fail, for this row only.
    bool failGetDC;
    INT_PTR result;
};
// The order of the rows matters: those that end the dialog come last, and their sequence is the
// one expected of the EndDialog calls. The edit notification packs its code into the high word of
// wParam above the control id, as WM_COMMAND does.
const ReturnCase returnCases[] = {
    {"init", WM_INITDIALOG, 0, false, FALSE},
    {"paint", WM_PAINT, 0, false, FALSE},
    {"paint without DC", WM_PAINT, 0, true, TRUE},
    {"About", WM_COMMAND, IDC_ABOUT, false, FALSE},
    {"banner", WM_COMMAND, IDC_BANNER, false, FALSE},
    {"edit notification", WM_COMMAND, IDC_DESTDIR | 0x0300u << 16, false, FALSE},
    {"prompt", WM_COMMAND, IDC_PROMPT, false, FALSE},
    {"credit", WM_COMMAND, IDC_CREDIT, false, FALSE},
    {"WM_CLOSE", WM_CLOSE, 0, false, FALSE},
    {"WM_SETTEXT", WM_SETTEXT, 0, false, FALSE},
    {"IDCANCEL", WM_COMMAND, IDCANCEL, false, TRUE},
    {"Cancel", WM_COMMAND, IDC_CANCEL, false, TRUE},
    {"Start", WM_COMMAND, IDC_START, false, TRUE},
};

INT_PTR CALLBACK PlayReturnCases(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    for (const ReturnCase& c : returnCases) {
        SCOPED_TRACE(c.what);
        if (c.failGetDC) fakewin::FailGetDC(1);
        // The procedure is called directly, so the value seen is its own and not one already
        // processed by the dialog manager.
        EXPECT_EQ(MainDialogProc(dialog, c.message, c.wParam, 0), c.result);
    }
    return FALSE;
}

TEST_F(MainDialogTest, ReturnValuesOfTheProcedure) {
    EXPECT_EQ(RunDialog(nullptr, "MainDialog", nullptr, PlayReturnCases), IDC_START);
    // WM_CLOSE adds no entry: the procedure returns FALSE for it and leaves the closing to the
    // default handling. The three entries belong to the IDCANCEL, Cancel and Start rows, and the
    // last one gives the dialog's result.
    EXPECT_EQ(fakewin::EndDialogCalls(), (std::vector<INT_PTR>{IDCANCEL, IDC_CANCEL, IDC_START}));
    EXPECT_FALSE(StartRunning);
}

}  // namespace
