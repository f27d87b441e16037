/*
 * Checks which folders CreateFolders makes, which paths it turns down and when it ends the
 * process. Tests call it through Create, then compare the host folder behind the drive and the
 * recorded message boxes with what is expected. A refused path gives false with no box, while a
 * folder that cannot be made gives a box and exit code 1. Those last cases run as death tests,
 * whose child process prints its boxes to stderr for the parent to match.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "archive/folders.h"
#include "extraction_fixture.h"
#include "sandbox.h"

namespace {

class FoldersTest : public Sandbox {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The listings expected from DriveContents leave this file out: an untouched drive counts
        // as empty below.
        WriteHostFile(Host("c:\\pack.exe"), "the drive root is not empty");
    }
    static bool Create(const std::string& path) { return CreateFolders(TextOfC(path.c_str())); }
};

// Prints the boxes shown so far where a death test can match them.
void PrintBoxesAtExit() {
    // Must be registered inside the EXPECT_EXIT block, before the call that exits: the boxes are
    // recorded in the child's memory, which the parent cannot read.
    fakewin::OnExit([](unsigned code) {
        for (const auto& box : fakewin::MessageBoxes())
            std::cerr << "box[" << box.caption << "|" << box.text << "|" << box.type << "|" << box.owner << "]";
        std::cerr << " exit " << code << std::endl;
    });
}

// A regular expression, hence the escapes. As " exit 1" must follow the closing bracket directly,
// this has to be the last box shown.
constexpr char FolderBoxAndExit[] =
    "box\\[Error\\.\\.\\.\\|Cannot create directory, Disk write protected\\?\\|0\\|0\\] exit 1";

// A freshly formatted drive has an empty root: folders go on it all the same,
// and a path through "x:\." is the root's own.
TEST_F(FoldersTest, EmptyDriveRootTakesFolders) {
    fakewin::MapDrive('E', root_.string() + "-e");
    fs::create_directories(root_.string() + "-e");
    EXPECT_TRUE(Create("e:\\new\\deeper"));
    EXPECT_TRUE(Create("e:\\."));
    EXPECT_TRUE(Create("e:\\.\\dotted"));
    EXPECT_TRUE(fs::is_directory(root_.string() + "-e/new/deeper"));
    EXPECT_TRUE(fs::is_directory(root_.string() + "-e/dotted"));
    // This folder lies beside root_, not inside it, so the test removes it itself.
    fs::remove_all(root_.string() + "-e");
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
}

TEST_F(FoldersTest, RefusedPathsCreateNothing) {
    fakewin::MapDrive('E', root_.string() + "-e");
    fs::create_directories(root_.string() + "-e");  // an empty drive root
    const struct { std::string path, why; } cases[] = {
        {"", "empty"},
        {"c:", "shorter than three characters"},
        {"Temp\\Sub", "relative"},
        {"\\\\server\\share\\dir", "network path"},
        {"\\Temp", "no drive letter"},
        {"q:\\x", "drive not there"},
        {"c:\\a,b", "comma"},
        {"c:\\a*b", "asterisk"},
        {"c:\\a?b", "question mark"},
        {"c:\\a\"b", "double quote"},
        {"c:\\a<b", "less-than"},
        {"c:\\a>b", "greater-than"},
        {"c:\\a|b", "vertical bar"},
        {"c:\\new\\x,y\\deeper", "comma in an inner folder"},
    };
    for (const auto& c : cases) EXPECT_FALSE(Create(c.path)) << c.why;
    // Shows that the whole path is checked before anything is made: for "c:\new\x,y\deeper" not
    // even "new" may appear.
    EXPECT_TRUE(DriveContents().empty());
    EXPECT_TRUE(fs::is_empty(root_.string() + "-e"));
    fs::remove_all(root_.string() + "-e");
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
}

TEST_F(FoldersTest, CreatesEveryMissingFolderDownFromTheRoot) {
    fs::create_directories(Host("c:\\Top"));
    // The rows build on each other, as the drive is not cleared in between: each list also holds
    // the folders of earlier rows, so their order matters.
    const struct { std::string path; std::vector<std::string> made; } cases[] = {
        {"c:\\", {"Top/"}},  // the root: nothing to create
        {"c:\\Top", {"Top/"}},
        {"c:\\Top\\Sub\\Leaf", {"Top/", "Top/Sub/", "Top/Sub/Leaf/"}},
        {"c:\\Top\\Sub\\Leaf\\", {"Top/", "Top/Sub/", "Top/Sub/Leaf/"}},  // trailing backslash: the same
        {"c:\\One\\Two\\Three", {"One/", "One/Two/", "One/Two/Three/", "Top/", "Top/Sub/", "Top/Sub/Leaf/"}},
        {"c:\\dot\\.", {"One/", "One/Two/", "One/Two/Three/", "Top/", "Top/Sub/", "Top/Sub/Leaf/", "dot/"}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Create(c.path)) << c.path;
        EXPECT_EQ(DriveContents(), c.made) << c.path;
    }
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// As deep as a path Windows takes goes (259 characters: "c:\" and 128 levels).
TEST_F(FoldersTest, DeepPathsAreCreatedWhole) {
    std::string path = "c:\\";
    // 3 characters for the root and 2 for each level: 3 + 128 * 2 = 259, the last backslash
    // included.
    for (int level = 0; level < 128; ++level) path += "d\\";
    ASSERT_TRUE(Create(path));
    EXPECT_TRUE(fs::is_directory(Host(path)));
    EXPECT_EQ(DriveContents().size(), 128u);
}

// True therefore does not prove that a folder is there: "dir/leaf" is still listed without the
// slash that marks folders.
TEST_F(FoldersTest, FileInPlaceOfTheInnermostFolderIsTakenForIt) {
    WriteHostFile(Host("c:\\dir\\leaf"), "a file");
    EXPECT_TRUE(Create("c:\\dir\\leaf"));
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"dir/", "dir/leaf"}));
    EXPECT_TRUE(fakewin::MessageBoxes().empty());
}

TEST_F(FoldersTest, FileInPlaceOfAnOuterFolderEndsTheProcess) {
    WriteHostFile(Host("c:\\dir\\mid"), "a file");
    EXPECT_EXIT(
        {
            PrintBoxesAtExit();
            Create("c:\\dir\\mid\\leaf");
        },
        ::testing::ExitedWithCode(1), FolderBoxAndExit);
}

TEST_F(FoldersTest, FolderTheSystemRefusesEndsTheProcessAfterItsMessage) {
    fs::create_directories(Host("c:\\keep"));
    EXPECT_EXIT(
        {
            PrintBoxesAtExit();
            fakewin::InjectFault({fakewin::Fault::CreateDirectory, "Sub"});
            Create("c:\\keep\\Sub\\Leaf");
        },
        ::testing::ExitedWithCode(1), FolderBoxAndExit);
    // Neither Sub nor Leaf was made, and the folder that was there before stays.
    EXPECT_EQ(DriveContents(), std::vector<std::string>{"keep/"});
}

}  // namespace
