// The program's ANSI code page in the headless layer: a UTF-8 program's names
// reach the disk as Windows reads them (a broken sequence as U+FFFD), any
// other program's as the bytes it passes; and the manifest's value that
// decides it, read the way sfxrun and inspect read it.
#include <gtest/gtest.h>

#include "case_table.h"
#include "common/program/manifest_text.h"
#include "common/text/code_page.h"
#include "platform/win.h"
#include "sandbox.h"

namespace {

const std::string Replacement = "\xEF\xBF\xBD";

struct NameCase {
    const char* why;
    UINT codePage;
    std::string passed;  // the name the program passes
    std::string onDisk;  // the host file it makes
};

const NameCase NameCases[] = {
    {"UTF-8 as it is", fakewin::CP_UTF8, "\xE3\x82\xBD\xE8\xA1\xA8 \xF0\x9F\x98\x80.txt",
     "\xE3\x82\xBD\xE8\xA1\xA8 \xF0\x9F\x98\x80.txt"},
    {"a stray byte becomes U+FFFD", fakewin::CP_UTF8, "caf\xE9.txt", "caf" + Replacement + ".txt"},
    {"a cut sequence becomes one U+FFFD", fakewin::CP_UTF8, "a\xE8\xA1.txt", "a" + Replacement + ".txt"},
    {"an overlong slash is no separator", fakewin::CP_UTF8, "a\xC0\xAF" "b", "a" + Replacement + Replacement + "b"},
    // A broken sequence is replaced part by part: its longest valid beginning,
    // or one stray byte, each become one U+FFFD (the Unicode Standard's
    // recommended practice, which Python's decoder follows too). Windows
    // documents only that broken sequences become U+FFFD; Wine makes two of
    // a surrogate's three bytes.
    {"a surrogate becomes U+FFFD per byte", fakewin::CP_UTF8, "\xED\xA0\x80",
     Replacement + Replacement + Replacement},
    {"the last character before the surrogates is whole", fakewin::CP_UTF8, "\xED\x9F\xBF", "\xED\x9F\xBF"},
    {"an overlong four-byte start: one per byte", fakewin::CP_UTF8, "\xF0\x80\x80", Replacement + Replacement + Replacement},
    {"an overlong three-byte start before a letter", fakewin::CP_UTF8, "\xE0\x80" "A", Replacement + Replacement + "A"},
    {"above U+10FFFF: one per byte", fakewin::CP_UTF8, "\xF4\x90\x80\x80",
     Replacement + Replacement + Replacement + Replacement},
    {"a four-byte sequence cut short: one for all", fakewin::CP_UTF8, "x\xF0\x9F\x98", "x" + Replacement},
    {"another code page passes bytes", 0, "caf\xE9.txt", "caf\xE9.txt"},
};

class AnsiCodePageNames : public CaseTest<Sandbox, NameCase> {};

TEST_P(AnsiCodePageNames, ReachTheDiskAsWindowsReadsThem) {
    const NameCase& c = GetParam();
    fakewin::SetAnsiCodePage(c.codePage);
    std::string folder = "c:\\d" + c.passed, file = folder + "\\" + c.passed;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::is_regular_file(root_ / ("d" + c.onDisk) / c.onDisk)) << "missing: " << c.onDisk;
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"d" + c.onDisk + "/", "d" + c.onDisk + "/" + c.onDisk}));
    // The same name finds it again, as a search does.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(file.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(std::string(found.cFileName), c.onDisk);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsiCodePageNames, ::testing::ValuesIn(NameCases), ByWhy());

// The longest path is counted in characters, as Windows counts it in UTF-16:
// in a UTF-8 program a character of two bytes counts once.
struct PathLengthCase {
    const char* why;
    UINT codePage;
    int last;  // é in the file's name, behind "c:\\", folders of 127 and 64 é, and '\\'
    bool taken;
};

const PathLengthCase PathLengthCases[] = {
    {"UTF-8: 258 characters in 511 bytes", fakewin::CP_UTF8, 62, true},
    {"UTF-8: 259 characters", fakewin::CP_UTF8, 63, true},
    {"UTF-8: 260 characters", fakewin::CP_UTF8, 64, false},
    {"bytes of another code page: 511", 0, 62, false},
};

class AnsiPathLength : public CaseTest<Sandbox, PathLengthCase> {};

TEST_P(AnsiPathLength, CountsCharactersNotBytes) {
    constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;  // the stub never names it
    const PathLengthCase& c = GetParam();
    fakewin::SetAnsiCodePage(c.codePage);
    auto e = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "\xC3\xA9";
        return out;
    };
    // Made on the disk directly: in bytes, the folders' own paths are too long already.
    fs::create_directories(root_ / e(127) / e(64));
    std::string file = "c:\\" + e(127) + "\\" + e(64) + "\\" + e(c.last);
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.taken) << "error " << GetLastError();
    if (!c.taken) EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(file.c_str(), &found);
    EXPECT_EQ(search != INVALID_HANDLE_VALUE, c.taken) << "the search finds the file it made";
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsiPathLength, ::testing::ValuesIn(PathLengthCases), ByWhy());

struct ManifestCase {
    const char* why;
    const char* manifest;
    bool utf8;
};

const ManifestCase ManifestCases[] = {
    {"the element sfxbuild writes",
     "<windowsSettings><activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
     "</activeCodePage></windowsSettings>",
     true},
    {"any case", "<activeCodePage>utf-8</activeCodePage>", true},
    {"the legacy value", "<activeCodePage>Legacy</activeCodePage>", false},
    {"a code page of its own", "<activeCodePage>UTF-8x</activeCodePage>", false},
    {"no such element", "<dpiAware>true</dpiAware>", false},
};

// What sfxrun and inspect take a program's code page from.
class ManifestCodePage : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCodePage, IsUtf8OnlyWhenTheElementSaysSo) {
    std::string value = sfxtools::ReadManifestSettings(GetParam().manifest).activeCodePage;
    EXPECT_EQ(sfxtools::IsUtf8ActiveCodePage(value), GetParam().utf8) << value;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestCodePage, ::testing::ValuesIn(ManifestCases), ByWhy());

}  // namespace
