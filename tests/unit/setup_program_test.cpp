// Starting the setup program through the shell and waiting for its end.
#include <gtest/gtest.h>

#include "format/exit_status.h"
#include "sandbox.h"
#include "startup/program_flow.h"
#include "startup/setup_program.h"

namespace {

class SetupProgramTest : public Sandbox {
protected:
    // Calls RunAndWait the way the tests need it, with plain strings. The outcome is not returned:
    // it shows in ExitStatus and in what fakewin recorded.
    void Run(const std::string& program, const std::string& folder) {
        RunAndWait(TextOfC(program.c_str()), TextOfC(folder.c_str()));
    }
    // Picks the program starts out of all recorded shell calls. The records are copied, so the
    // result stays valid after a later fakewin::Reset.
    std::vector<fakewin::ShellRecord> Starts() const {
        std::vector<fakewin::ShellRecord> starts;
        for (const auto& call : fakewin::ShellCalls())
            if (call.call == "ShellExecuteExA") starts.push_back(call);
        return starts;
    }
};

// One run of a fake program: how long it lasts, counted in waits, and the code it ends with.
struct WaitCase {
    const char* why;
    // 0 means that the program has already ended when the stub first looks.
    int waits;
    DWORD exitCode;
};

// The program's exit code, read once it has ended, becomes the process's.
TEST_F(SetupProgramTest, WaitsUntilTheProgramHasEndedWithoutPollingAndTakesItsExitCode) {
    const WaitCase cases[] = {
        {"ended before the first look", 0, 0},
        {"ends during the first wait", 1, 0},
        {"runs through several waits and ends with 3", 5, 3},
        {"ends with a code above 255", 1, 0x10000},
        {"exit code 259 alone does not keep the stub waiting", 2, STILL_ACTIVE},
        {"ended at once with exit code 259: one wait sees the handle signalled", 0, STILL_ACTIVE},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Wait counts, shell calls and message boxes have to start from nothing in each row. The
        // drive is mapped again after the reset, as SetUp does it.
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        WriteHostFile(Host("c:\\Temp0\\Install.exe"), "MZ");
        fakewin::SetProgram({.waits = c.waits, .exitCode = c.exitCode});

        ExitStatus = 0x55;  // whatever came before does not stay
        Run("Install.exe", "c:\\Temp0\\");

        // The full 32 bits are expected: 0x10000 cut to its low byte would be 0 and look like
        // success.
        EXPECT_EQ(ExitStatus, c.exitCode);
        ASSERT_EQ(Starts().size(), 1u);
        // STILL_ACTIVE is 259, so a program that ended with 259 looks as if it were still running.
        // With waits = 0 and that code, one wait on the handle is needed to learn the truth; with
        // waits = 0 and code 0, none is.
        int expectedWaits = (c.waits == 0 && c.exitCode == STILL_ACTIVE) ? 1 : c.waits;
        ASSERT_EQ(fakewin::WaitCount(), expectedWaits);
        // Each wait is for the one process handle or any queued message, whichever comes first. A
        // finite timeout would turn the wait into polling, and waitAll would hold back messages
        // until the process had ended.
        for (const auto& wait : fakewin::Waits()) {
            EXPECT_EQ(wait.count, 1u);
            EXPECT_FALSE(wait.waitAll);
            EXPECT_EQ(wait.milliseconds, INFINITE);
            EXPECT_EQ(wait.wakeMask, static_cast<DWORD>(QS_ALLINPUT));
        }
        EXPECT_TRUE(fakewin::MessageBoxes().empty());
        EXPECT_EQ(fakewin::OpenHandleCount(), 0) << "the process handle is closed";
    }
}

TEST_F(SetupProgramTest, AsksTheShellToOpenTheProgramInItsFolder) {
    WriteHostFile(Host("c:\\Temp0\\Install.exe"), "MZ");
    std::string startedFile, startedIn;
    fakewin::SetProgram({.waits = 1, .onStart = [&](const std::string& file, const std::string& directory) {
                             startedFile = file;
                             startedIn = directory;
                         }});

    Run("Install.exe", "c:\\Temp0\\");

    ASSERT_EQ(Starts().size(), 1u);
    // A copy, because Starts() returns a temporary vector: a reference to its element would dangle
    // after this line.
    const auto start = Starts()[0];
    EXPECT_EQ(start.window, nullptr);
    EXPECT_EQ(start.size, sizeof(SHELLEXECUTEINFOA));
    // This flag makes the shell hand back the process handle; without it there would be nothing to
    // wait on or to read the exit code from.
    EXPECT_EQ(start.mask, static_cast<uint32_t>(SEE_MASK_NOCLOSEPROCESS));
    EXPECT_EQ(start.verb, "open");
    EXPECT_EQ(start.file, "Install.exe");
    EXPECT_EQ(start.parameters, "");
    EXPECT_EQ(start.directory, "c:\\Temp0\\");
    EXPECT_EQ(start.show, SW_SHOWNORMAL);
    EXPECT_EQ(startedFile, "Install.exe");
    EXPECT_EQ(startedIn, "c:\\Temp0\\");
}

TEST_F(SetupProgramTest, MessagesAreDispatchedWhileWaitingAndAQuitDoesNotEndTheWait) {
    WriteHostFile(Host("c:\\Temp0\\Install.exe"), "MZ");
    fakewin::SetProgram({.waits = 2, .onStart = [](const std::string&, const std::string&) {
                             // Both messages are posted while the program starts, so they are in
                             // the queue before the first wait.
                             fakewin::PostMessage(nullptr, WM_QUIT);
                             fakewin::PostMessage(nullptr, WM_USER + 7, 1, 2);
                         }});

    Run("Install.exe", "c:\\Temp0");

    const auto& dispatched = fakewin::Dispatched();
    // Both arrive in the order they were posted; WM_QUIT is passed on like any other message.
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(dispatched[1].message, static_cast<UINT>(WM_USER + 7));
    EXPECT_TRUE(dispatched[1].translated);
    EXPECT_EQ(fakewin::WaitCount(), 2) << "the program's end, not WM_QUIT, ends the wait";
    // Two waits need at least three drains: one before the first, one between them and one after
    // the second.
    EXPECT_GE(fakewin::QueueDrainCount(), 3) << "the queue is drained before and after every wait";
}

// The program and its folder are passed separately. Joining them to a full path is the code's own
// work, and the backslash between them is where it could go wrong.
struct PathCase {
    const char* why;
    const char* program;
    const char* folder;
    const char* fullPath;  // what is tested and named in the message
};

// Shared by the two tests below, once with the program present and once with it missing, so both
// cover the same joins.
const PathCase PathCases[] = {
    {"folder with its backslash", "Install.exe", "c:\\Temp0\\", "c:\\Temp0\\Install.exe"},
    {"folder without a backslash gets one", "Install.exe", "c:\\Temp0", "c:\\Temp0\\Install.exe"},
    {"program in a sub-folder", "bin\\Install.exe", "c:\\Temp0\\", "c:\\Temp0\\bin\\Install.exe"},
    {"sub-folder, folder without backslash", "bin\\Install.exe", "c:\\Temp3", "c:\\Temp3\\bin\\Install.exe"},
};

TEST_F(SetupProgramTest, PresentProgramIsStartedAsGivenWhateverTheFolderForm) {
    for (const PathCase& c : PathCases) {
        SCOPED_TRACE(c.why);
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        WriteHostFile(Host(c.fullPath), "MZ");
        fakewin::SetProgram({.waits = 1});

        Run(c.program, c.folder);

        ASSERT_EQ(Starts().size(), 1u);
        // The shell gets both parts unchanged: for "c:\Temp0" the tested path gains a backslash,
        // but the directory passed on does not.
        EXPECT_EQ(Starts()[0].file, c.program);
        EXPECT_EQ(Starts()[0].directory, c.folder);
        EXPECT_EQ(fakewin::WaitCount(), 1);
        EXPECT_TRUE(fakewin::MessageBoxes().empty());
    }
}

TEST_F(SetupProgramTest, MissingProgramIsNamedWithItsFullPathAndNotStarted) {
    for (const PathCase& c : PathCases) {
        SCOPED_TRACE(c.why);
        fakewin::Reset();
        fakewin::MapDrive('C', root_.string());
        // The folder exists and even holds another program, so only the missing file itself can
        // cause the message.
        fs::create_directories(Host(c.folder));
        WriteHostFile(Host(std::string(c.folder) + "\\elsewhere.exe"), "MZ");
        // Set anew in each row, or the ExitFailed of the row before would satisfy the check below.
        ExitStatus = ExitCompleted;  // as the extraction before it left it

        Run(c.program, c.folder);

        EXPECT_EQ(ExitStatus, ExitFailed);
        // No shell call of any kind is allowed here, not just no start.
        EXPECT_TRUE(fakewin::ShellCalls().empty());
        ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
        const auto& box = fakewin::MessageBoxes()[0];
        EXPECT_EQ(box.text, std::string("File not found: ") + c.fullPath);
        EXPECT_EQ(box.caption, "run error...");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.owner, nullptr);
    }
}

// The file exists, so the search for it succeeds and the failure comes from the shell. That gives
// a different message from the one for a missing file.
TEST_F(SetupProgramTest, ProgramTheShellCannotStartIsReportedAndNotWaitedFor) {
    WriteHostFile(Host("c:\\Temp0\\Install.exe"), "MZ");
    fakewin::SetProgram({.failToStart = true});
    ExitStatus = ExitCompleted;

    Run("Install.exe", "c:\\Temp0\\");

    EXPECT_EQ(ExitStatus, ExitFailed);
    // The failed attempt is recorded too, hence one start but no wait.
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_EQ(fakewin::WaitCount(), 0);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].text, "Error finding executable.");
    EXPECT_EQ(fakewin::MessageBoxes()[0].caption, "run error...");
    EXPECT_EQ(fakewin::MessageBoxes()[0].owner, nullptr);
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// Without a process there is no status saying the setup went well: a failure.
TEST_F(SetupProgramTest, StartWithoutAProcessHandleHasNothingToWaitFor) {
    WriteHostFile(Host("c:\\Temp0\\Setup.txt"), "a document an open editor took over");
    // A program lasting 5 waits would show up in WaitCount if the code waited in spite of the
    // missing handle.
    fakewin::SetProgram({.noHandle = true, .waits = 5});
    ExitStatus = ExitCompleted;

    Run("Setup.txt", "c:\\Temp0\\");

    EXPECT_EQ(ExitStatus, ExitFailed);
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_EQ(fakewin::WaitCount(), 0);
    // The start itself succeeded, so the user sees no error; only ExitStatus tells the caller.
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
}

TEST_F(SetupProgramTest, AFolderAsProgramNameIsNotStarted) {
    // "Install.exe" exists, but as a folder: the search finds it, the shell
    // cannot start it.
    fs::create_directories(Host("c:\\Temp0\\Install.exe"));

    Run("Install.exe", "c:\\Temp0");

    EXPECT_EQ(fakewin::WaitCount(), 0);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    // The shell's message, not "File not found: ", shows that the folder passed the search and
    // failed only at the start.
    EXPECT_EQ(fakewin::MessageBoxes()[0].text, "Error finding executable.");
}

}  // namespace
