// What a publisher is told, each time with what to do: a destination the
// program's rights do not suit, a code page that cannot hold the names, a
// UTF-8 text too long for its field.
#include <gtest/gtest.h>

#include "case_table.h"
#include "sfxbuild/commands/publisher_warnings.h"
#include "sfxbuild/text/field_texts.h"
#include "sfxbuild_fixture.h"

using namespace sfxtools;

namespace {

// Matches may overlap, because the search resumes one character after the last hit: "aa" is found
// twice in "aaa". An empty part would match at each position and once at the end, so a table row
// must give a real text to count.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// ---------------------------------------------------------------- destination and rights

struct RightsCase {
    std::string why;
    FieldRequest fields;
    bool admin;
    std::string warning;  // a part of the one warning; empty: none
};

class DestinationRights : public ::testing::TestWithParam<RightsCase> {};

// Calls DestinationWarnings directly, so neither a stub nor a built program is needed;
// PublisherMessages checks that the same warnings reach the tool's error output.
TEST_P(DestinationRights, TheDestinationSuitsTheRightsOrTheToolSaysWhatToDo) {
    const RightsCase& c = GetParam();
    std::vector<std::string> warnings = DestinationWarnings(c.fields, c.admin);
    if (c.warning.empty()) {
        // The front() in the message is safe on an empty list: gtest evaluates the streamed part
        // after a failure, and then the list holds at least one warning.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        return;
    }
    // Exactly one, so a destination with two per-user variables must not be warned about twice.
    // ASSERT ends the test here, before warnings[0] could be read from an empty list.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
}

FieldRequest Dest(const std::string& folder) { return {.destination = Destination::Folder, .folder = folder}; }

// Starts after the quoted destination, so one text serves each spelling of the folder in the
// table. The first row puts the quoted --dest in front and so pins the whole sentence, the later
// rows just this part.
const char ProgramFilesAdvice[] =
    "lies under Program Files, where only administrators may write, and the program runs as the user: give --admin, "
    "or a per-user folder such as %LOCALAPPDATA%\\Programs";
// Names %LOCALAPPDATA% in its middle, so the full text fits that variable alone; the rows for the
// other variables compare the start of the warning instead.
const char PerUserAdvice[] =
    "the program runs as the administrator who approves it, and %LOCALAPPDATA% is that account's, not always the "
    "user's: leave out --admin for a per-user folder, or give one all users share such as %ProgramFiles%";

// Most rows come in pairs that differ in one thing: the same folder with and without admin, or a
// near miss that must stay silent. Program Files counts directly under a drive root, as in
// d:\Program Files, but not in c:\Backup\Program Files. Variables match in any letter case and are
// named in capitals: %AppData% in the destination gives %APPDATA% in the warning.
const RightsCase RightsCases[] = {
    {"Program Files written out", Dest("c:\\Program Files\\Tools"), false,
     std::string("--dest 'c:\\Program Files\\Tools' ") + ProgramFilesAdvice},
    {"in any letter case", Dest("C:\\PROGRAM FILES (X86)\\Tools"), false, ProgramFilesAdvice},
    {"ProgramFiles variable", Dest("%ProgramFiles%\\Tools"), false, ProgramFilesAdvice},
    {"ProgramFiles x86 variable", Dest("%programfiles(x86)%\\Tools"), false, ProgramFilesAdvice},
    {"Program Files on another drive", Dest("d:\\Program Files"), false, ProgramFilesAdvice},
    {"Program Files on the system drive", Dest("%SystemDrive%\\Program Files\\Tools"), false, ProgramFilesAdvice},
    {"Program Files with forward slashes", Dest("c:/Program Files/Tools"), false, ProgramFilesAdvice},
    {"Program Files with admin", Dest("%ProgramFiles%\\Tools"), true, ""},
    {"a folder of that name in the user's profile", Dest("%USERPROFILE%\\Program Files\\x"), false, ""},
    {"a folder of that name deeper down", Dest("c:\\Backup\\Program Files"), false, ""},
    {"a folder of its own", Dest("c:\\Tools"), false, ""},
    {"a folder merely named like it", Dest("c:\\ProgramFilesBackup"), false, ""},
    {"setup mode extracts elsewhere", {.destination = Destination::Setup, .program = "Program Files.exe"}, false, ""},
    {"admin with LOCALAPPDATA", Dest("%LOCALAPPDATA%\\Programs\\Tools"), true,
     std::string("--admin with %LOCALAPPDATA% in --dest '%LOCALAPPDATA%\\Programs\\Tools': ") + PerUserAdvice},
    {"admin with APPDATA", Dest("%AppData%\\Tools"), true, "--admin with %APPDATA% in --dest"},
    {"admin with USERPROFILE", Dest("%USERPROFILE%\\Tools"), true, "--admin with %USERPROFILE%"},
    {"admin with TEMP", Dest("%TEMP%\\x"), true, "--admin with %TEMP%"},
    {"admin with TMP", Dest("%tmp%\\x"), true, "--admin with %TMP%"},
    {"admin with HOMEPATH", Dest("c:%HOMEPATH%\\x"), true, "--admin with %HOMEPATH%"},
    {"a per-user folder without admin", Dest("%LOCALAPPDATA%\\Programs\\Tools"), false, ""},
    {"admin with a shared variable", Dest("%ProgramData%\\Tools"), true, ""},
    {"two per-user variables: one warning naming the first", Dest("%TEMP%\\%TMP%\\x"), true, "--admin with %TEMP%"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DestinationRights, ::testing::ValuesIn(RightsCases), ByWhy());

// ---------------------------------------------------------------- the tool says it

struct ToolCase {
    std::string why;
    std::vector<std::string> args;  // before the input folder
    std::vector<std::string> names;  // files of the input folder
    int exitCode;
    // With `times` at 0 the row checks that the text is absent, and a short part such as "error"
    // then excludes more than a full sentence would.
    std::string message;  // said exactly `times` times
    size_t times;
};

class PublisherMessages : public CaseTest<::testing::Test, ToolCase> {
protected:
    // gtest makes a new fixture object for each row, so the input folder holds that row's files
    // and none from an earlier one.
    ScratchDir scratch_;
};

TEST_P(PublisherMessages, SaidOnceWithWhatToDo) {
    const ToolCase& c = GetParam();
    for (const std::string& name : c.names) WriteHostFile(scratch_ / "in" / name, std::string("x"));
    // The output lies beside the input folder, not in it, so the program being written is never
    // part of its own input.
    std::vector<std::string> args = {"--stub", BuiltStub().string(), "-o", (scratch_ / "out.exe").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The input folder goes last, after the options of the row, so an option with a value takes
    // that value from the row.
    args.push_back((scratch_ / "in").string());
    ToolRun run = RunTool(args);
    // EXPECT rather than ASSERT: after a wrong exit code the message is still counted, and both
    // failures are reported.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(Count(run.err, c.message), c.times) << run.err;
}

// Prefix and line end are included, so this counts whole lines. The row with two unsuitable names
// expects one: the advice is given per run, not per name.
const char Utf8Advice1252[] =
    "sfxbuild: error: code page 1252 cannot hold every name and text: --codepage utf-8 takes every script (for "
    "Windows 10 version 1903 or later)\n";
const char Snow[] = "snow\xE2\x98\x83.txt", Cat[] = "\xD0\x9A\xD0\xBE\xD1\x82.txt";  // snow☃.txt, Кот.txt

// Rows that fail expect exit code 2, rows with a mere warning 0: a warning does not stop the
// build. The advice appears where UTF-8 would help. It does not for a banner of 70 ASCII letters,
// which exceeds the 65-byte field in UTF-8 too, nor for U+E000, a private-use character refused
// although UTF-8 is already chosen. The first rows give no --codepage and rely on 1252 being the
// default.
const ToolCase ToolCases[] = {
    {"two names the code page lacks", {}, {Snow, Cat, "a.txt"}, 2, Utf8Advice1252, 1},
    {"a banner the code page lacks", {"--banner", "\xE2\x98\x83"}, {"a.txt"}, 2, Utf8Advice1252, 1},
    {"in Shift JIS a name the stub would misread", {"--codepage", "932"}, {"\xE8\xA1\xA8.txt"}, 2,
     "code page 932 cannot hold every name and text: --codepage utf-8", 1},
    {"no advice for a refusal UTF-8 would not mend", {"--banner", std::string(70, 'b')}, {"a.txt"}, 2,
     "--codepage utf-8", 0},
    {"no advice in UTF-8", {"--codepage", "utf-8", "--banner", "\xEE\x80\x80"}, {"a.txt"}, 2, "--codepage utf-8",
     0},
    {"UTF-8 takes those names", {"--codepage", "utf-8"}, {Snow, Cat}, 0, "error", 0},
    {"Program Files without admin", {"--dest", "%ProgramFiles%\\Tools"}, {"a.txt"}, 0,
     "sfxbuild: warning: --dest '%ProgramFiles%\\Tools' lies under Program Files", 1},
    {"Program Files with admin", {"--admin", "--dest", "c:\\Program Files\\Tools"}, {"a.txt"}, 0, "warning", 0},
    {"admin with a per-user folder", {"--admin", "--dest", "%LOCALAPPDATA%\\Tools"}, {"a.txt"}, 0,
     "sfxbuild: warning: --admin with %LOCALAPPDATA% in --dest", 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, PublisherMessages, ::testing::ValuesIn(ToolCases), ByWhy());

// A program rebuilt with --admin whose kept destination is per-user hears it
// as well as one built with both at once.
TEST(PublisherMessagesOnRebuild, TheKeptDestinationCountsToo) {
    ScratchDir scratch;
    WriteHostFile(scratch / "in" / "a.txt", std::string("x"));
    std::string stub = BuiltStub().string();
    // Built without --admin, where %APPDATA% suits the rights. ASSERT, because the second run
    // takes this program as its input.
    ASSERT_EQ(RunTool({"--stub", stub, "-o", (scratch / "first.exe").string(), "--dest", "%APPDATA%\\Tools",
                       (scratch / "in").string()})
                  .exitCode,
              0);
    // No --dest here: the destination in the warning can come from nowhere but the first program's
    // fields.
    ToolRun run = RunTool({"--stub", stub, "-o", (scratch / "again.exe").string(), "--admin",
                           (scratch / "first.exe").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --admin with %APPDATA% in --dest '%APPDATA%\\Tools'"), std::string::npos)
        << run.err;
}

// ---------------------------------------------------------------- UTF-8 field lengths

struct LengthCase {
    std::string why;
    FieldRequest request;
    std::string error;
};

class Utf8FieldLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Utf8FieldLengths, TheLimitInBytesAndHowManyCharactersFit) {
    const LengthCase& c = GetParam();
    // FindCodePage gives a pointer-like result that is dereferenced unchecked, so the UTF-8 page
    // must be one it knows.
    ComposedFields composed = ComposeFields(c.request, *FindCodePage(CodePage::Utf8CodePage), {"", "", ""});
    ASSERT_EQ(composed.errors.size(), 1u);
    // Compared whole, not in part, so a change of wording, of a limit or of the order of the
    // characters shows up here.
    EXPECT_EQ(composed.errors[0], c.error);
}

// Repeats a whole string, which the fill constructor of std::string cannot do for a character of
// several bytes. A count of zero or less gives an empty string.
std::string Times(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

const LengthCase LengthCases[] = {
    {"Cyrillic", {.banner = Times("\xD0\x94", 33)},  // Д, 2 bytes
     "--banner is 66 bytes long in UTF-8; the field holds 65 bytes, that is 32 characters such as '\xD0\x94' (2 "
     "bytes each)"},
    {"Japanese after ASCII", {.destination = Destination::Folder, .folder = "c:\\" + Times("\xE3\x82\xBD", 18)},
     "--dest is 57 bytes long in UTF-8; the field holds 56 bytes, that is 18 characters such as '\xE3\x82\xBD' (3 "
     "bytes each)"},
    {"three kinds, in the order they come", {.info = Times("\xF0\x9F\x98\x80\xC3\xA9\xE4\xB8\xAD", 23)},
     "the information text is 207 bytes long in UTF-8; the field holds 200 bytes, that is 50 characters such as "
     "'\xF0\x9F\x98\x80' (4 bytes each), 100 characters such as '\xC3\xA9' (2 bytes each) or 66 characters such as "
     "'\xE4\xB8\xAD' (3 bytes each)"},
    {"ASCII only", {.banner = std::string(66, 'b')}, "--banner is 66 bytes long in UTF-8; the field holds 65 bytes"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Utf8FieldLengths, ::testing::ValuesIn(LengthCases), ByWhy());

}  // namespace
