// Setup mode from start to end: the program's own file holds the archive, the
// dialog is started, the archive extracted into c:\Temp0, the setup program
// run from there and the folder deleted.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/extract.h"
#include "sandbox.h"
#include "startup/program_flow.h"
#include "ui/resources/control_ids.h"
#include "zip_fixtures.h"

namespace {

class SetupFlowTest : public Sandbox {
protected:
    void WriteSetup(const std::vector<HandEntry>& entries) {
        WriteProgram("c:\\setup.exe", HandArchive(entries));
        SetConfigFields("@@Install.exe");
    }
    int Starts() const {
        return static_cast<int>(std::count_if(fakewin::ShellCalls().begin(), fakewin::ShellCalls().end(),
                                              [](const auto& call) { return call.call == "ShellExecuteExA"; }));
    }
};

TEST_F(SetupFlowTest, ExtractsRunsTheProgramAfterTheResultThenDeletesTheFolder) {
    WriteSetup({{"Install.exe", BytesOf("MZ program")},
                {"data/payload.txt", TextBytes(20000, 1), 8},
                {"notes.txt", BytesOf("notes")}});
    std::vector<std::string> seen;
    fakewin::SetProgram({.waits = 2, .onStart = [&](const std::string&, const std::string& directory) {
                             for (const TreeFile& f : ReadFolderTree(Host(directory))) seen.push_back(f.name);
                         }});
    int startsWhenResultShown = -1;
    fakewin::OnMessageBox([&](const fakewin::MessageBoxRecord&) { startsWhenResultShown = Starts(); });

    EXPECT_EQ(RunProgram(), 0u);

    ASSERT_EQ(fakewin::MessageBoxes().size(), 1u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].text, ResultPassedText);
    EXPECT_EQ(startsWhenResultShown, 0) << "the program starts only after the result was confirmed";
    ASSERT_EQ(Starts(), 1);
    EXPECT_EQ(fakewin::ShellCalls()[0].directory, "c:\\Temp0\\");
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Install.exe", "data/", "data/payload.txt", "notes.txt"}));
    EXPECT_EQ(fakewin::WaitCount(), 2);
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
    EXPECT_TRUE(fs::exists(Host("c:\\setup.exe")));
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

TEST_F(SetupFlowTest, DamagedArchiveStartsNothingAndLeavesNoFolder) {
    WriteSetup({{"Install.exe", BytesOf("MZ program"), 0, 0, {}, 0x04034B50, 0x12345678}});

    RunProgram();

    EXPECT_EQ(Starts(), 0);
    ASSERT_EQ(fakewin::MessageBoxes().size(), 2u);
    EXPECT_EQ(fakewin::MessageBoxes()[0].text, ResultFailedText);
    EXPECT_EQ(fakewin::MessageBoxes()[1].text,
              "The setup program Install.exe was not started because the extraction failed.");
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
}

// The temporary folder is one this run made: a cancel leaves nothing of it,
// though Cancel made it the current folder (which Windows will not remove).
TEST_F(SetupFlowTest, CancelDuringExtractionRunsNothingAndLeavesNoFolder) {
    WriteSetup({{"Install.exe", BytesOf("MZ program")}, {"second.txt", BytesOf("second")}, {"third.txt", BytesOf("third")}});
    // Drain 1 is Start's own; drain 2 the pump of the first entry.
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 3});
    bool firstWritten = false;
    fakewin::OnDrain([&](int drain) {
        if (drain == 3) firstWritten = fs::exists(Host("c:\\Temp0\\Install.exe"));
    });

    RunProgram();

    EXPECT_TRUE(UserCancelled);
    EXPECT_TRUE(firstWritten) << "the folder held what was extracted before the cancel";
    EXPECT_EQ(Starts(), 0);
    EXPECT_FALSE(fs::exists(Host("c:\\Temp0")));
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

}  // namespace
