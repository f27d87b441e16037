/*
 * Holds the path and text helpers against worked examples. The pure helpers take a Text made by
 * TextOfC, and their results pass through S to be compared as ordinary strings. The helpers that
 * edit a char buffer in place get local arrays with room to grow, so both the returned pointer and
 * the changed text can be checked. PathExists needs a file system, so its tests run on the
 * sandbox's host folders standing for drives, and look at the answer as well as at what became of
 * the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sandbox.h"
#include "startup/path_text.h"

// Copies by Length and not up to a terminator, so a wrong Length shows up as a failed comparison.
static std::string S(const Text& text) { return std::string(text.Chars, text.Length); }

// The cut falls at the last separator, which is dropped except behind a drive root:
// "c:\dir\file.ext" gives "c:\dir", but "c:\file.ext" gives "c:\". With no separator and no colon
// the folder is empty.
TEST(FolderOfPath, WorkedExamples) {
    const struct { const char* path; const char* folder; } cases[] = {
        {"c:\\dir\\file.ext", "c:\\dir"},
        {"c:\\file.ext", "c:\\"},          // a root keeps its backslash
        {"c:\\", "c:\\"},
        {"c:x", "c:x"},                    // three characters with a colon: whole
        {"c:file.ext", "c:"},
        {"\\\\server\\share\\file", "\\\\server\\share"},
        {"dir/sub/", "dir/sub"},
        {"\\file", ""},
        {"file.ext", ""},
        {"", ""},
        {"c:\\pack.exe", "c:\\"},
        {"c:\\Games\\pack.exe", "c:\\Games"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(FolderOfPath(TextOfC(c.path))), c.folder) << c.path;
}

// The name starts behind the last slash, backslash or colon, so a path ending in a separator has
// an empty name.
TEST(NameOfPath, WorkedExamples) {
    const struct { const char* path; const char* name; } cases[] = {
        {"c:\\dir\\file.ext", "file.ext"}, {"c:\\Temp0", "Temp0"}, {"c:\\dir\\", ""},
        {"c:file", "file"},                {"file", "file"},       {"a/b", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(NameOfPath(TextOfC(c.path))), c.name) << c.path;
    // The name alone is 300 characters long, and the result is expected to be cut to 255.
    EXPECT_EQ(NameOfPath(TextOfC(("c:\\" + std::string(300, 'n')).c_str())).Length, 255);
}

TEST(TextHelpers, ConversionsAndTrimming) {
    const char abcdef[] = {'a', 'b', 'c', 0, 'd', 'e', 'f', 'g', 'h', 'i'};
    // Two limits end the copy, whichever comes first: here the zero at index 3 wins over the size
    // of 10, while "xyz" with size 2 is ended by the size.
    EXPECT_EQ(S(TextFromBuffer(abcdef, 10)), "abc");
    EXPECT_EQ(S(TextFromBuffer("xyz", 0)), "");
    EXPECT_EQ(S(TextFromBuffer("xyz", 2)), "xy");
    EXPECT_EQ(S(TrimTrailingBlanks(TextOfC("  a b  "))), "  a b");
    // Blanks are spaces alone: line ends and tabs at the end of a text have to survive the
    // trimming.
    EXPECT_EQ(S(TrimTrailingBlanks(TextOfC("line\r\n"))), "line\r\n");
    EXPECT_EQ(S(TrimTrailingBlanks(TextOfC("    "))), "");
    EXPECT_EQ(S(TrimTrailingBlanks(TextOfC("tab\t"))), "tab\t");
    EXPECT_EQ(CTextLength("hello"), 5);
    EXPECT_EQ(S(TextFromCText("")), "");
    for (int n : {0, 7, 42, 1000, -15, 2147483647}) EXPECT_EQ(S(DecimalText(n)), std::to_string(n));
    // The smallest int has no positive counterpart, so a conversion that simply negates its
    // argument would overflow here. It is written as a difference because 2147483648 does not fit
    // an int literal.
    EXPECT_EQ(S(DecimalText(-2147483647 - 1)), "-2147483648");
}

TEST(TextHelpers, AppendBackslashAddsOnlyOne) {
    char buffer[16] = "c:\\temp";
    EXPECT_EQ(AppendBackslash(buffer), buffer);
    EXPECT_STREQ(buffer, "c:\\temp\\");
    AppendBackslash(buffer);
    EXPECT_STREQ(buffer, "c:\\temp\\");
    char empty[4] = "";
    // An empty text has no last character to look at, and still gets its backslash.
    EXPECT_STREQ(AppendBackslash(empty), "\\");
    char slashes[16] = "a/b/c";
    EXPECT_STREQ(SlashesToBackslashes(slashes), "a\\b\\c");
}

// The text starts as "x" and is offered 5000 more characters, far past TextCapacity. The surplus
// is dropped without an error, and a further append to the full text changes nothing.
TEST(Text, NeverWritesPastItsCapacity) {
    Text text = TextOfC("x");
    std::string big(5000, 'y');
    TextAppendC(text, big.c_str());
    EXPECT_EQ(text.Length, TextCapacity);
    // The terminator sits at index TextCapacity, so the array needs one element more than the
    // capacity.
    EXPECT_EQ(text.Chars[TextCapacity], 0);
    TextAppendChar(text, 'z');
    EXPECT_EQ(text.Length, TextCapacity);
    char small[4];
    // Four bytes hold three characters and the terminator, so "xyyy..." arrives as "xyy".
    TextToBuffer(text, small, sizeof small);
    EXPECT_STREQ(small, "xyy");
}

class PathExistsTest : public Sandbox {};

// The column `after` pins down the side effect: a path without a trailing backslash has its
// slashes turned in the caller's buffer, while one with a trailing backslash comes back as it was.
TEST_F(PathExistsTest, FilesFoldersAndSideEffects) {
    WriteHostFile(Host("c:\\Temp0"), "a file, not a folder");
    fs::create_directories(Host("c:\\dir\\sub"));
    fs::create_directories(Host("c:\\emptydir"));
    const struct { const char* path; bool exists; const char* after; } cases[] = {
        {"c:\\Temp0", true, "c:\\Temp0"},              // a file counts too
        {"c:\\Temp1", false, "c:\\Temp1"},
        {"c:\\dir/sub", true, "c:\\dir\\sub"},         // slashes turned in place
        {"c:\\dir/sub\\", true, "c:\\dir/sub\\"},      // trailing '\': caller's text untouched
        {"c:\\emptydir\\", true, "c:\\emptydir\\"},    // "." and ".." are found
        {"c:\\nothing\\", false, "c:\\nothing\\"},
        {"c:\\", true, "c:\\"},                        // a root with content
        {"c:\\d?r", true, "c:\\d?r"},                  // wildcards act as wildcards
        {"", false, ""},
        {"q:\\x", false, "q:\\x"},                     // no such drive
    };
    for (const auto& c : cases) {
        char buffer[64];
        // The path is copied to a writable buffer since PathExists may change it, and the table
        // holds string literals.
        std::strcpy(buffer, c.path);
        EXPECT_EQ(PathExists(buffer), c.exists) << c.path;
        EXPECT_STREQ(buffer, c.after) << c.path;
    }
    // Checked after hits and misses alike, so a search handle left open on either way out would
    // show.
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// A drive root lists no "." or "..": an empty one finds nothing and still
// exists, and "x:\." is that root. A drive that is not there does not.
TEST_F(PathExistsTest, EmptyDriveRootExistsAMissingDriveDoesNot) {
    // The folder is created but left empty, which makes D: a drive that is present and has nothing
    // to list.
    fs::create_directories(root_ / "drive_d");
    fakewin::MapDrive('D', (root_ / "drive_d").string());
    const struct { const char* path; bool exists; } cases[] = {
        {"d:\\", true},
        {"d:\\.", true},
        {"d:/.", true},
        {"c:\\.", true},
        {"q:\\", false},
        {"q:\\.", false},
        {"d:\\missing\\.", false},
    };
    for (const auto& c : cases) {
        char path[32];
        std::strcpy(path, c.path);
        EXPECT_EQ(PathExists(path), c.exists) << c.path;
    }
}
