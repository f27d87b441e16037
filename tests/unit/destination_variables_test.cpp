// %NAME% in the destination: the headless layer's ExpandEnvironmentStringsA
// (as Windows expands, over the variables a test sets, never the host's), and
// the run field's destination expanded by it before the dialog shows it.
#include <gtest/gtest.h>

#include <cstring>

#include "case_table.h"
#include "platform/win.h"
#include "sandbox.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

namespace {

struct ExpandCase {
    const char* why;
    const char* source;
    const char* expanded;
};

const ExpandCase ExpandCases[] = {
    {"a defined variable", "%TEMP%\\x", "c:\\Users\\me\\Temp\\x"},
    {"names without regard to case", "%localappdata%\\Programs", "c:\\Users\\me\\AppData\\Local\\Programs"},
    {"an undefined variable stays", "%NOSUCH%\\x", "%NOSUCH%\\x"},
    {"two variables", "%HOMEDRIVE%%HOMEPATH%", "c:\\Users\\me"},
    {"an empty name stays", "c:\\a%%b", "c:\\a%%b"},
    {"a lone percent stays", "c:\\50% off", "c:\\50% off"},
    {"an undefined one is passed over whole", "%NOSUCH%TEMP%", "%NOSUCH%TEMP%"},
    {"a variable set to nothing", "c:\\x%EMPTY%y", "c:\\xy"},
    {"the host's PATH is not the program's", "%PATH%", "%PATH%"},
    {"no variable at all", "c:\\Tools", "c:\\Tools"},
};

class ExpandEnvironment : public CaseTest<Sandbox, ExpandCase> {
protected:
    void SetUp() override {
        Sandbox::SetUp();
        fakewin::SetEnvironmentVariable("TEMP", "c:\\Users\\me\\Temp");
        fakewin::SetEnvironmentVariable("LOCALAPPDATA", "c:\\Users\\me\\AppData\\Local");
        fakewin::SetEnvironmentVariable("HomeDrive", "c:");
        fakewin::SetEnvironmentVariable("HOMEPATH", "\\Users\\me");
        fakewin::SetEnvironmentVariable("EMPTY", "");
    }
};

TEST_P(ExpandEnvironment, AsWindowsExpands) {
    const ExpandCase& c = GetParam();
    char out[64];
    std::memset(out, 'X', sizeof out);
    DWORD n = ExpandEnvironmentStringsA(c.source, out, sizeof out);
    EXPECT_STREQ(out, c.expanded);
    EXPECT_EQ(n, std::strlen(c.expanded) + 1);  // with its NUL
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandEnvironment, ::testing::ValuesIn(ExpandCases), ByWhy());

class DestinationFolder : public Sandbox {};

TEST_F(DestinationFolder, ExpandEnvironmentTooSmallGivesTheSizeNeededAndNoText) {
    fakewin::SetEnvironmentVariable("TEMP", "c:\\Users\\me\\Temp");
    char out[8];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(ExpandEnvironmentStringsA("%TEMP%\\x", out, sizeof out), std::strlen("c:\\Users\\me\\Temp\\x") + 1);
    EXPECT_EQ(std::memchr(out, 0, sizeof out), nullptr) << "a cut text must not pass for the whole";
}

struct DestinationCase {
    const char* why;
    const char* field;
    const char* destDir;
};

const std::string Long(200, 'L');

const DestinationCase DestinationCases[] = {
    {"a defined variable is expanded", "% %LOCALAPPDATA%\\Programs\\Tools",
     "c:\\Users\\me\\AppData\\Local\\Programs\\Tools"},
    {"an undefined one stays as written", "% %NOSUCH%\\Tools", "%NOSUCH%\\Tools"},
    {"an expansion of 255 characters fits", "% %FILL%\\abcd", nullptr},
    {"one of 256 stays as written, not cut", "% %FILL%\\abcde", "%FILL%\\abcde"},
    {"far too long stays as written", "% %LONG%\\%LONG%", "%LONG%\\%LONG%"},
    {"setup mode names no folder", "@@%TEMP%\\setup.exe", ""},
    {"the default destination is not read for variables", "x", "c:\\temp"},
};

class DestinationVariables : public CaseTest<Sandbox, DestinationCase> {};

TEST_P(DestinationVariables, AreExpandedBeforeTheDialog) {
    const DestinationCase& c = GetParam();
    fakewin::SetEnvironmentVariable("LOCALAPPDATA", "c:\\Users\\me\\AppData\\Local");
    fakewin::SetEnvironmentVariable("TEMP", "c:\\Users\\me\\Temp");
    std::string fill = "c:\\" + std::string(250 - 3, 'f');  // 250 characters
    fakewin::SetEnvironmentVariable("FILL", fill);
    fakewin::SetEnvironmentVariable("LONG", "c:\\" + Long);
    SetConfigFields(c.field);
    ParseRunField();
    std::string want = c.destDir ? c.destDir : fill + "\\abcd";
    EXPECT_EQ(std::string(DestDir), want);
    EXPECT_LE(std::strlen(DestDir), DestDirSize - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationVariables, ::testing::ValuesIn(DestinationCases), ByWhy());

// In a UTF-8 program Windows counts an expansion in characters (UTF-16
// units) while the buffer holds bytes: a count that fits may come with only
// the whole characters that fit the buffer, and no NUL.
struct Utf8ExpandCase {
    const char* why;
    std::string value;  // of %V%
    DWORD size;         // of the buffer
    DWORD count;        // what the call gives
    std::string given;  // what reaches the buffer (a NUL follows only when it is all)
};

const std::string E = "\xC3\xA9", Smile = "\xF0\x9F\x98\x80";  // é, and 😀 beyond U+FFFF

const Utf8ExpandCase Utf8ExpandCases[] = {
    {"fits whole", E + E, 5, 3, E + E + std::string(1, '\0')},
    {"fits by its count, not by its bytes: whole characters only", E + E, 3, 3, E},
    {"exactly its bytes without the NUL", E + E, 4, 3, E + E},
    {"beyond U+FFFF a character counts twice", Smile, 5, 3, Smile + std::string(1, '\0')},
    {"a broken sequence counts once per part", "\xED\xA0\x80", 4, 4, "\xED\xA0\x80" + std::string(1, '\0')},
};

class Utf8Expansion : public CaseTest<Sandbox, Utf8ExpandCase> {};

TEST_P(Utf8Expansion, CountsCharactersAndWritesWholeOnes) {
    const Utf8ExpandCase& c = GetParam();
    fakewin::SetAnsiCodePage(fakewin::CP_UTF8);
    fakewin::SetEnvironmentVariable("V", c.value);
    char out[16];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(ExpandEnvironmentStringsA("%V%", out, c.size), c.count);
    EXPECT_EQ(std::string(out, c.given.size()), c.given);
    EXPECT_EQ(out[c.given.size()], 'X') << "nothing past the whole characters";
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Expansion, ::testing::ValuesIn(Utf8ExpandCases), ByWhy());

// The stub measures the expansion in bytes: one that DestDir cannot hold
// stays as written in a UTF-8 program too, never cut to its whole characters.
struct Utf8DestinationCase {
    const char* why;
    std::string value;  // of %V%, behind "D:\"
    bool expanded;      // else DestDir holds "D:\%V%"
};

std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const Utf8DestinationCase Utf8DestinationCases[] = {
    {"255 bytes fit", Times(E, 126), true},
    {"257 bytes in 130 characters stay as written", Times(E, 127), false},
    {"291 bytes in 99 characters stay as written", Times("\xE2\x82\xAC", 96), false},
    {"beyond U+FFFF: 255 bytes fit", Times(Smile, 63), true},
    {"beyond U+FFFF: 259 bytes stay as written", Times(Smile, 64), false},
};

class Utf8DestinationVariables : public CaseTest<Sandbox, Utf8DestinationCase> {};

TEST_P(Utf8DestinationVariables, AreMeasuredInBytes) {
    const Utf8DestinationCase& c = GetParam();
    fakewin::SetAnsiCodePage(fakewin::CP_UTF8);
    fakewin::SetEnvironmentVariable("V", c.value);
    SetConfigFields("% D:\\%V%");
    ParseRunField();
    EXPECT_EQ(std::string(DestDir), c.expanded ? "D:\\" + c.value : std::string("D:\\%V%"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8DestinationVariables, ::testing::ValuesIn(Utf8DestinationCases), ByWhy());

// The program's own folder is a real path: a '%' in it is a character of
// its name, not a variable.
TEST_F(DestinationFolder, OwnFolderIsNotReadForVariables) {
    fakewin::SetEnvironmentVariable("TEMP", "c:\\Users\\me\\Temp");
    SetConfigFields("%");
    fakewin::SetModulePath("c:\\%TEMP%\\pack.exe");
    ParseRunField();
    EXPECT_STREQ(DestDir, "c:\\%TEMP%");
}

}  // namespace
