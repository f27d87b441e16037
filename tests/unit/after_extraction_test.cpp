// The step after the dialog: setup program and temporary folder, or the
// opening of the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/extract.h"
#include "format/exit_status.h"
#include "sandbox.h"
#include "startup/after_extraction.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

namespace {

using fakewin::ShellRecord;

// Returns copies in call order, so a test can look at one API without the other calls between.
std::vector<ShellRecord> CallsNamed(const std::string& name) {
    std::vector<ShellRecord> calls;
    for (const auto& call : fakewin::ShellCalls())
        if (call.call == name) calls.push_back(call);
    return calls;
}

// The helpers lay out the state and files that the dialog would leave; a test then calls
// RunAfterExtraction and reads the outcome from the fake layer's records and the host folder.
class AfterExtractionTest : public Sandbox {
protected:
    // The state the program flow leaves behind in setup mode after a complete
    // extraction of Install.exe and a data file into c:\Temp0.
    void PrepareSetup(const std::string& runField = "@@Install.exe") {
        // The two characters "@@" are the mode; the program name follows them, and SetConfigFields
        // fills the rest of the field with blanks.
        SetConfigFields(runField);
        SetupMode = true;
        SetDestDir("c:\\Temp0\\");
        // TempDir has no trailing backslash while DestDir has one. The tests expect the program's
        // start directory to be DestDir's text as it stands, and the deleted path to come without
        // the backslash.
        TempDir = TextOfC("c:\\Temp0");
        ResultMessage = TextOfC(ResultPassedText);
        ExitStatus = ExitCompleted;  // what the flow makes of that verdict
        WriteHostFile(Host("c:\\Temp0\\Install.exe"), "MZ");
        WriteHostFile(Host("c:\\Temp0\\data\\payload.bin"), "payload");
        // The dialog's Start command left the process in the destination.
        ASSERT_TRUE(SetCurrentDirectoryA("c:\\Temp0"));
    }
    void SetDestDir(const std::string& text) {
        // Strictly less leaves room for the terminating zero. A failed ASSERT returns from this
        // helper only, not from the test that called it.
        ASSERT_LT(text.size(), sizeof DestDir);
        std::strcpy(DestDir, text.c_str());
    }
    // Makes the folder but no readme, since whether one is present is part of each case.
    void PrepareNormal(const std::string& finalDir, bool showReadme) {
        SetupMode = false;
        ShowReadme = showReadme;
        FinalDir = TextOfC(finalDir.c_str());
        fs::create_directories(Host(finalDir));
    }
};

TEST_F(AfterExtractionTest, SetupRunsTheProgramThenDeletesTheFolderByItsFullPath) {
    PrepareSetup();
    std::vector<std::string> seenBeside;
    // The hook looks into the folder at the moment of the start, because the folder is gone by the
    // time RunAfterExtraction returns.
    fakewin::SetProgram({.waits = 3, .exitCode = 7, .onStart = [&](const std::string&, const std::string& dir) {
                             for (const auto& entry : fs::directory_iterator(Host(dir)))
                                 seenBeside.push_back(entry.path().filename().string());
                         }});

    RunAfterExtraction();

    EXPECT_EQ(std::string(RunCommand.Chars), "Install.exe");
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(seenBeside.begin(), seenBeside.end());
    EXPECT_EQ(seenBeside, (std::vector<std::string>{"Install.exe", "data"}));
    auto starts = CallsNamed("ShellExecuteExA");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].file, "Install.exe");
    EXPECT_EQ(starts[0].directory, "c:\\Temp0\\");
    // The program is set to take three waits, so a lower count would mean that the stub stopped
    // waiting too early.
    EXPECT_EQ(fakewin::WaitCount(), 3);

    auto deletes = CallsNamed("SHFileOperationA");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].window, nullptr);
    EXPECT_EQ(deletes[0].function, static_cast<uint32_t>(FO_DELETE));
    EXPECT_EQ(deletes[0].flags, static_cast<uint32_t>(FOF_SILENT | FOF_NOCONFIRMATION));
    EXPECT_EQ(deletes[0].from, (std::vector<std::string>{"c:\\Temp0"}));
    EXPECT_FALSE(deletes[0].hasTo);
    // Windows does not remove a folder that is a process's current folder, and PrepareSetup made
    // this one current.
    EXPECT_EQ(deletes[0].currentDirectory, "c:\\") << "the process lets go of the folder first";
    EXPECT_EQ(fakewin::ShellCalls().back().call, "SHFileOperationA") << "deleted only after the program ended";

    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
    EXPECT_TRUE(fs::exists(root_)) << "nothing above the folder is touched";
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
    EXPECT_TRUE(fakewin::Sleeps().empty());
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

struct CommandCase {
    const char* why;
    std::string runField;
    std::string command;  // RunCommand, also named in the "File not found" box
};

// Blanks are cut from the end only. 52 letters and ".exe" fill all 56 positions, so nothing is cut
// there, and a name of blanks alone keeps its 56 blanks rather than shrinking to nothing.
TEST_F(AfterExtractionTest, ProgramNameIsThe56PositionsAfterTheModeCutAtItsLastNonBlank) {
    const CommandCase cases[] = {
        {"trailing blanks are cut", "@@Install.exe", "Install.exe"},
        {"inner blanks stay", "@@my setup.exe  x", "my setup.exe  x"},
        {"sub-folder", "@@bin\\Install.exe", "bin\\Install.exe"},
        {"all 56 positions used", "@@" + std::string(52, 'a') + ".exe", std::string(52, 'a') + ".exe"},
        {"only blanks: used as they stand", "@@", std::string(56, ' ')},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Reset drops what the case before recorded along with the drive mapping, so the drive is
        // mapped again; PrepareSetup then rewrites the stub's own state.
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        fs::remove_all(Host("c:\\Temp0"));
        PrepareSetup(c.runField);
        // With the program gone, the message box shows the full path that was looked for, which
        // makes the cut name visible, blanks included.
        fs::remove(Host("c:\\Temp0\\Install.exe"));

        RunAfterExtraction();

        EXPECT_EQ(std::string(RunCommand.Chars), c.command);
        ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
        EXPECT_EQ(fakewin::MessageBoxes()[0].text, "File not found: c:\\Temp0\\" + c.command);
        EXPECT_EQ(fakewin::MessageBoxes()[0].caption, "run error...");
        EXPECT_TRUE(CallsNamed("ShellExecuteExA").empty());
        EXPECT_FALSE(fs::exists(Host("c:\\Temp0"))) << "the folder is deleted all the same";
    }
}

// The sub-folder stays part of the file name; the start directory is the temporary folder itself,
// not bin.
TEST_F(AfterExtractionTest, ProgramInASubFolderIsStartedFromTheTemporaryFolder) {
    PrepareSetup("@@bin\\Install.exe");
    WriteHostFile(Host("c:\\Temp0\\bin\\Install.exe"), "MZ");
    fakewin::SetProgram({.waits = 1});

    RunAfterExtraction();

    auto starts = CallsNamed("ShellExecuteExA");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].file, "bin\\Install.exe");
    EXPECT_EQ(starts[0].directory, "c:\\Temp0\\");
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
}

TEST_F(AfterExtractionTest, ProgramTheShellCannotStartStillLeadsToTheDelete) {
    PrepareSetup();
    // The program file exists, so this failure comes from the shell call and has a message other
    // than "File not found".
    fakewin::SetProgram({.failToStart = true});

    RunAfterExtraction();

    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].text, "Error finding executable.");
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
}

TEST_F(AfterExtractionTest, ProgramOfAFailedExtractionIsNotStarted) {
    const struct {
        const char* why;
        const char* result;
    } cases[] = {
        {"an entry failed its CRC check", ResultFailedText},
        {"the extraction stopped at an error (no verdict)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        PrepareSetup();
        // This and the status below overwrite the passing verdict that PrepareSetup has just set,
        // so they must follow it.
        ResultMessage = TextOfC(c.result);
        ExitStatus = ExitFailed;

        RunAfterExtraction();

        // The program file is present here, so its absence cannot be what kept it from being
        // started.
        EXPECT_TRUE(CallsNamed("ShellExecuteExA").empty());
        ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
        EXPECT_EQ(fakewin::MessageBoxes()[0].text,
                  "The setup program Install.exe was not started because the extraction failed.");
        EXPECT_EQ(fakewin::MessageBoxes()[0].owner, nullptr);
        EXPECT_EQ(CallsNamed("SHFileOperationA").size(), 1u);
        EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
    }
}

// Attempts are one more than the failures, up to ten: 3 failures give 4 attempts and 3 pauses,
// while 10 failures give 10 attempts, 9 pauses of 200 ms and a folder left behind.
TEST_F(AfterExtractionTest, DeleteIsRetriedAFewTimesThenTheFolderIsNamed) {
    const struct {
        const char* why;
        int failures;
        size_t attempts;
        bool removed;
    } cases[] = {
        {"first attempt succeeds", 0, 1, true},
        {"a file let go of after a moment", 3, 4, true},
        {"the last attempt succeeds", 9, 10, true},
        {"never removed", 10, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        fs::remove_all(Host("c:\\Temp0"));
        PrepareSetup();
        fakewin::FailDeletes(c.failures);

        RunAfterExtraction();

        auto deletes = CallsNamed("SHFileOperationA");
        ASSERT_EQ(deletes.size(), c.attempts);
        for (const auto& call : deletes) EXPECT_EQ(call.from, (std::vector<std::string>{"c:\\Temp0"}));
        ASSERT_EQ(fakewin::Sleeps().size(), c.attempts - 1) << "a pause between two attempts";
        for (DWORD pause : fakewin::Sleeps()) EXPECT_EQ(pause, 200u);
        EXPECT_EQ(fs::exists(Host("c:\\Temp0")), !c.removed);
        if (c.removed) {
            EXPECT_TRUE(fakewin::MessageBoxes().empty());
        } else {
            ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
            // The blank after the name shows that the path appears without a trailing backslash.
            EXPECT_NE(fakewin::MessageBoxes()[0].text.find("c:\\Temp0 "), std::string::npos)
                << fakewin::MessageBoxes()[0].text;
            EXPECT_EQ(fakewin::MessageBoxes()[0].owner, nullptr);
            EXPECT_EQ(fakewin::MessageBoxes()[0].type, static_cast<UINT>(MB_OK));
        }
    }
}

TEST_F(AfterExtractionTest, TemporaryFolderTextWithoutBackslashIsDeletedAsWell) {
    PrepareSetup();
    // Replaces the DestDir that PrepareSetup wrote. The text without a backslash reaches the shell
    // as it stands, and the path to delete is the same as in the other tests.
    SetDestDir("c:\\Temp0");
    fakewin::SetProgram({.waits = 1});

    RunAfterExtraction();

    ASSERT_EQ(CallsNamed("ShellExecuteExA").size(), 1u);
    EXPECT_EQ(CallsNamed("ShellExecuteExA")[0].directory, "c:\\Temp0");
    EXPECT_EQ(CallsNamed("SHFileOperationA").at(0).from, (std::vector<std::string>{"c:\\Temp0"}));
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
}

struct OpenCase {
    const char* why;
    std::string finalDir;
    bool showReadme;
    bool readmePresent;
    std::string readmeAt;  // Windows path where the readme is laid down
    // One entry for each expected call, in order; the readme is opened by its bare name with the
    // folder as its directory.
    std::vector<std::array<std::string, 3>> opened;  // file, parameters, directory of each ShellExecuteA
};

TEST_F(AfterExtractionTest, NormalModeOpensTheFolderAndOnRequestItsReadme) {
    const OpenCase cases[] = {
        {"folder only", "c:\\out\\", false, true, "c:\\out\\Readme.Txt", {{"c:\\out", "", ""}}},
        {"folder and readme",
         "c:\\out\\",
         true,
         true,
         "c:\\out\\Readme.Txt",
         {{"c:\\out", "", ""}, {"Readme.Txt", "", "c:\\out"}}},
        {"readme asked for but missing", "c:\\out\\", true, false, "", {{"c:\\out", "", ""}}},
        {"readme in another case is found", "c:\\out", true, true, "c:\\out\\README.TXT",
         {{"c:\\out", "", ""}, {"Readme.Txt", "", "c:\\out"}}},
        {"drive root", "c:\\", true, true, "c:\\Readme.Txt", {{"c:", "", ""}, {"Readme.Txt", "", "c:"}}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.why);
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        // Files outlive Reset, and a readme left by the case before would be found by the one that
        // expects none.
        fs::remove_all(Host("c:\\out"));
        fs::remove(Host("c:\\Readme.Txt"));
        PrepareNormal(c.finalDir, c.showReadme);
        if (c.readmePresent) WriteHostFile(Host(c.readmeAt), "read me");

        RunAfterExtraction();

        const auto& calls = fakewin::ShellCalls();
        // The loop indexes both lists with one counter, so the sizes must match before it starts.
        ASSERT_EQ(calls.size(), c.opened.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].call, "ShellExecuteA");
            EXPECT_EQ(calls[i].window, nullptr);
            EXPECT_EQ(calls[i].verb, "open");
            EXPECT_EQ(calls[i].file, c.opened[i][0]);
            EXPECT_EQ(calls[i].parameters, c.opened[i][1]);
            EXPECT_EQ(calls[i].directory, c.opened[i][2]);
            EXPECT_EQ(calls[i].show, SW_SHOWNORMAL);
        }
        EXPECT_TRUE(fakewin::MessageBoxes().empty());
        EXPECT_EQ(fakewin::OpenHandleCount(), 0);
    }
}

// A cancel runs nothing and opens nothing. In setup mode the temporary
// folder, one this run made, goes with what was extracted into it, though
// Cancel made it the current folder; a destination the user chose stays.
TEST_F(AfterExtractionTest, CancelRunsNothingAndRemovesOnlyTheTemporaryFolder) {
    for (bool setup : {true, false}) {
        SCOPED_TRACE(setup ? "setup mode" : "normal mode");
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        // Both modes start from the same files and the same current folder; only SetupMode, set
        // afterwards, differs.
        PrepareSetup();
        SetupMode = setup;
        ShowReadme = true;
        FinalDir = TextOfC("c:\\Temp0\\");
        WriteHostFile(Host("c:\\Temp0\\Readme.Txt"), "read me");
        UserCancelled = true;
        // Emptied beforehand, so a length of 0 at the end shows that no command was built.
        TextClear(RunCommand);

        RunAfterExtraction();

        const auto& calls = fakewin::ShellCalls();
        if (setup) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].call, "SHFileOperationA");
            EXPECT_EQ(calls[0].from, std::vector<std::string>{"c:\\Temp0"});
            EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
            // The process had to step out of the folder before the delete; in normal mode nothing
            // is deleted and the current folder stays as it was.
            EXPECT_EQ(fakewin::CurrentDirectory(), "c:\\");
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(fs::exists(Host("c:\\Temp0\\Install.exe"))) << "what was extracted stays";
            EXPECT_EQ(fakewin::CurrentDirectory(), "c:\\Temp0");
        }
        EXPECT_TRUE(fakewin::MessageBoxes().empty());
        EXPECT_EQ(RunCommand.Length, 0);
    }
}

}  // namespace
