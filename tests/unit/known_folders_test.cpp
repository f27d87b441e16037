// The folders an extraction run remembers: every one kept until the table
// fills, then all forgotten at once.
#include <gtest/gtest.h>

#include <string>

#include "archive/known_folders.h"

namespace {

Text FolderText(const std::string& path) { return TextOfC(path.c_str()); }

std::string NthFolder(int n) { return "C:\\out\\pkg" + std::to_string(n % 97) + "\\sub" + std::to_string(n); }

class KnownFoldersTest : public ::testing::Test {
protected:
    void SetUp() override { ForgetKnownFolders(); }
    void TearDown() override { ForgetKnownFolders(); }
};

TEST_F(KnownFoldersTest, KeepsEveryFolderUpToTheLimit) {
    // Many hashes meet in the slot table at this count: none may push another out.
    for (u32 n = 0; n < SlotsFilled; ++n) RememberFolder(FolderText(NthFolder(n)));
    for (u32 n = 0; n < SlotsFilled; ++n) EXPECT_TRUE(IsKnownFolder(FolderText(NthFolder(n)))) << NthFolder(n);
    EXPECT_EQ(FoldersKept, SlotsFilled);
}

TEST_F(KnownFoldersTest, TellsFoldersApartExactly) {
    RememberFolder(FolderText("C:\\out\\a"));
    RememberFolder(FolderText("C:\\out\\a"));  // a second time takes no room
    EXPECT_EQ(FoldersKept, 1u);
    EXPECT_TRUE(IsKnownFolder(FolderText("C:\\out\\a")));
    for (const char* other : {"C:\\out\\a\\b", "C:\\out", "C:\\out\\ab", "C:\\out\\", ""})
        EXPECT_FALSE(IsKnownFolder(FolderText(other))) << other;
    RememberFolder(FolderText(""));
    EXPECT_EQ(FoldersKept, 1u);
    EXPECT_FALSE(IsKnownFolder(FolderText("")));
}

TEST_F(KnownFoldersTest, StartsOverWhenTheTableIsFull) {
    for (u32 n = 0; n <= SlotsFilled; ++n) RememberFolder(FolderText(NthFolder(n)));
    EXPECT_EQ(FoldersKept, 1u);
    EXPECT_TRUE(IsKnownFolder(FolderText(NthFolder(SlotsFilled))));
    EXPECT_FALSE(IsKnownFolder(FolderText(NthFolder(0))));
}

TEST_F(KnownFoldersTest, StartsOverWhenThePoolIsFull) {
    std::string deep = "C:\\" + std::string(240, 'd') + "\\";
    u32 fits = PoolSize / (deep.size() + 4);  // texts of this length that fit, with their numbers
    for (u32 n = 0; n <= fits; ++n) RememberFolder(FolderText(deep + std::to_string(n)));
    EXPECT_LT(FoldersKept, fits);
    EXPECT_TRUE(IsKnownFolder(FolderText(deep + std::to_string(fits))));
    EXPECT_FALSE(IsKnownFolder(FolderText(deep + "0")));
    EXPECT_LE(PoolUsed, PoolSize);
}

TEST_F(KnownFoldersTest, ForgettingLeavesNothing) {
    for (int n = 0; n < 50; ++n) RememberFolder(FolderText(NthFolder(n)));
    ForgetKnownFolders();
    for (int n = 0; n < 50; ++n) EXPECT_FALSE(IsKnownFolder(FolderText(NthFolder(n))));
    EXPECT_EQ(FoldersKept, 0u);
}

}  // namespace
