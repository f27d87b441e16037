// Names that Windows takes for one file, and names it keeps apart: its rule
// (each UTF-16 unit in its simple upper case, no normalisation) as the
// shared table gives it, and the headless layer finding files by it, in a
// UTF-8 program and in one that runs in code page 1252.
#include <gtest/gtest.h>

#include "case_table.h"
#include "common/text/utf8.h"
#include "format/upper_case.h"
#include "platform/win.h"
#include "sandbox.h"

namespace {

struct TwinCase {
    const char* why;
    std::string first, second;  // UTF-8
    bool oneFile;               // Windows takes the two names for one file
};

const TwinCase TwinCases[] = {
    {"ASCII letters", "Read.txt", "rEAD.TXT", true},
    {"capital and small sigma", "\xCE\xA3.txt", "\xCF\x83.txt", true},
    {"final sigma has no upper case", "\xCF\x82.txt", "\xCE\xA3.txt", false},
    {"final and small sigma", "\xCF\x82.txt", "\xCF\x83.txt", false},
    {"E acute", "\xC3\x89.txt", "\xC3\xA9.txt", true},
    {"Cyrillic zhe", "\xD0\x96", "\xD0\xB6", true},
    {"fullwidth A", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},
    {"y diaeresis and its capital beyond Latin-1", "\xC3\xBF", "\xC5\xB8", true},
    {"dotted capital I and i", "\xC4\xB0", "i", false},
    {"dotless i and I", "\xC4\xB1", "I", false},
    {"Kelvin sign and k", "\xE2\x84\xAA", "k", false},
    {"sharp s and capital sharp s", "\xC3\x9F", "\xE1\xBA\x9E", false},
    {"micro sign and capital mu", "\xC2\xB5", "\xCE\x9C", false},
    {"composed and decomposed e acute", "\xC3\xA9", "e\xCC\x81", false},
    {"Deseret beyond the BMP", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},
};

std::u32string Folded(const std::string& utf8) {
    std::u32string folded;
    char32_t c;
    for (size_t at = 0; sfxtools::NextCodePoint(utf8, &at, &c);) folded += static_cast<char32_t>(WindowsUpperCodePoint(c));
    return folded;
}

class CaseTwins : public CaseTest<Sandbox, TwinCase> {
protected:
    // Creates `first` in `folder`, then opens `second` there as an existing
    // file: true when that finds the first.
    bool SecondFindsFirst(const std::string& first, const std::string& second, const std::string& folder = "c:\\") {
        HANDLE h = CreateFileA((folder + first).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        h = CreateFileA((folder + second).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
};

TEST_P(CaseTwins, TheTableFoldsAsWindows) {
    const TwinCase& c = GetParam();
    EXPECT_EQ(Folded(c.first) == Folded(c.second), c.oneFile);
}

// With the folder listings held between calls and with every folder read afresh.
TEST_P(CaseTwins, TheLayerFindsTwinsInAUtf8Program) {
    const TwinCase& c = GetParam();
    fakewin::SetAnsiCodePage(fakewin::CP_UTF8);
    for (bool held : {false, true}) {
        fakewin::FastPaths(held);
        std::string folder = held ? "c:\\held\\" : "c:\\read\\";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        EXPECT_EQ(SecondFindsFirst(c.first, c.second, folder), c.oneFile) << folder;
        // A search finds the file by the other name too, as the stub's
        // PathExists asks, and so does a pattern.
        for (const std::string& pattern : {c.second, "*" + c.second}) {
            WIN32_FIND_DATAA found;
            HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
            EXPECT_EQ(search != INVALID_HANDLE_VALUE, c.oneFile) << folder << pattern;
            if (search != INVALID_HANDLE_VALUE) FindClose(search);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTwins, ::testing::ValuesIn(TwinCases), ByWhy());

// The same in a program that runs in code page 1252: the names are its bytes.
const TwinCase Twins1252[] = {
    {"E acute", "\xC9.txt", "\xE9.txt", true},
    {"S caron", "\x8A", "\x9A", true},
    {"Y diaeresis", "\x9F", "\xFF", true},
    {"o slash", "\xD8", "\xF8", true},
    {"sharp s has no upper case", "\xDF", "SS", false},
    {"micro sign and M", "\xB5", "M", false},
    {"feminine ordinal and A", "\xAA", "A", false},
    {"multiplication and division signs", "\xD7", "\xF7", false},
};

class CaseTwins1252 : public CaseTwins {};

TEST_P(CaseTwins1252, TheLayerFindsTwins) {
    const TwinCase& c = GetParam();
    fakewin::SetAnsiCodePage(1252);
    EXPECT_EQ(SecondFindsFirst(c.first, c.second), c.oneFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTwins1252, ::testing::ValuesIn(Twins1252), ByWhy());

}  // namespace
