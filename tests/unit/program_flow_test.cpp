/*
 * Runs the whole program against the sandbox and judges it by what is left behind: the exit code,
 * the message boxes shown, the folders on the host and the handles still open. The usual order is
 * to write the program file, set the configuration fields, prepare obstacles or faults, and then
 * call RunProgram. The images written here carry no archive, so these runs end without extracting.
 */
#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "sandbox.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

class ProgramFlowTest : public Sandbox {};

TEST_F(ProgramFlowTest, OwnFileMissingShowsItsPathAndEnds) {
    fakewin::SetModulePath("c:\\gone\\pack.exe");
    EXPECT_EQ(RunProgram(), 1u);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    const auto& box = fakewin::MessageBoxes()[0];
    EXPECT_EQ(box.text, "c:\\gone\\pack.exe");
    EXPECT_EQ(box.caption, "Couldn't open...");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(box.owner, nullptr);
    // The table is still unmade, which shows that the run ended before the work on an archive
    // began.
    EXPECT_EQ(CrcTable, nullptr);
}

TEST_F(ProgramFlowTest, FailedCloseIsReportedAndTheRunGoesOn) {
    WriteProgram("c:\\pack.exe", {});
    SetConfigFields("%c:\\out");
    fakewin::InjectFault({fakewin::Fault::CloseHandle, "pack.exe"});
    // The 1 comes from the missing archive and not from the failed close, which is reported and
    // then passed over.
    EXPECT_EQ(RunProgram(), 1u) << "no archive behind the stub";
    ASSERT_FALSE(fakewin::MessageBoxes().empty());
    EXPECT_EQ(fakewin::MessageBoxes().back().text, "Error closing file");
    EXPECT_EQ(fakewin::MessageBoxes().back().caption, "Error");
    // With nothing appended, the file is exactly as long as the stub image.
    EXPECT_EQ(StubFileSize, StubImageSize);
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// Any entry of that name blocks a number, file or folder: Temp0 is a file and Temp1 a folder, so
// the claim falls on Temp2. Neither obstacle may be changed.
TEST_F(ProgramFlowTest, SetupModeClaimsTheFirstFreeTempFolder) {
    WriteProgram("c:\\pack.exe", {});
    SetConfigFields("@@Install.exe");
    WriteHostFile(Host("c:\\Temp0"), "a file takes the name");
    fs::create_directories(Host("c:\\Temp1"));
    ASSERT_TRUE(ParseRunField());
    RunProgram();
    EXPECT_EQ(std::string(TempDir.Chars), "c:\\Temp2");
    EXPECT_TRUE(fs::is_regular_file(Host("c:\\Temp0")));
    EXPECT_TRUE(fs::is_directory(Host("c:\\Temp1")));
}

TEST_F(ProgramFlowTest, SetupCancelledBeforeExtractionRemovesTheEmptyClaim) {
    WriteProgram("c:\\pack.exe", {});
    SetConfigFields("@@Install.exe");
    fakewin::Script({fakewin::UserAction::Close});
    RunProgram();
    EXPECT_TRUE(UserCancelled);
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
}

TEST_F(ProgramFlowTest, AllTempFoldersTakenEndsWithoutExtracting) {
    WriteProgram("c:\\pack.exe", {});
    SetConfigFields("@@Install.exe");
    // The limit itself is a valid number, so TempFolderLimit + 1 folders are needed to leave none
    // free.
    for (int n = 0; n <= TempFolderLimit; ++n) fs::create_directories(Host("c:\\Temp" + std::to_string(n)));
    EXPECT_EQ(RunProgram(), 1u);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].caption, "Setup error..");
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}
