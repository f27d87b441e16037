// --codepage utf-8: names and texts in every script, flagged as UTF-8 for
// other ZIP tools, the byte counts of the fields, and the user's side of it
// (Windows 10 version 1903 or later) said in a note.
#include <gtest/gtest.h>

#include "common/stub_image.h"
#include "common/zip/zip_reader.h"
#include "format/config_fields.h"
#include "sfxbuild/image/program_resources.h"
#include "sfxbuild_fixture.h"

using namespace sfxtools;

namespace {

// Cyrillic, Greek, Japanese (ソ and 表, whose second byte in 932 is '\'),
// Chinese, Korean and an emoji; one ASCII name beside them.
const std::map<std::string, std::string> ScriptNames = {
    {"\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
     "ru"},                                                                         // Кириллица/файл.txt
    {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt", "el"},  // Ελληνικά.txt
    {"\xE3\x82\xBD\xE8\xA1\xA8/\xE8\xA1\xA8\xE3\x82\xBD.txt", "ja"},               // ソ表/表ソ.txt
    {"\xE4\xB8\xAD\xE6\x96\x87.txt", "zh"},                                         // 中文.txt
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.txt", "ko"},                             // 한국어.txt
    {"\xF0\x9F\x98\x80.txt", "emoji"},                                              // 😀.txt
    {"plain.txt", "ascii"},
};
const char Utf8Note[] = "need Windows 10 version 1903 or later";

class SfxbuildUtf8 : public ::testing::Test {
protected:
    // The built stub: a UTF-8 program's manifest goes into its resources.
    void SetUp() override { stub_ = BuiltStub(); }

    ToolRun Build(std::vector<std::string> args) {
        args.insert(args.begin(), {"--stub", stub_.string(), "-f"});
        return RunTool(args);
    }
    ZipArchive Archive(const fs::path& program) {
        archive_ = ReadHostText(program).substr(StubImageSize);
        ZipArchive zip;
        std::string error;
        EXPECT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive_.data()), archive_.size()}, &zip, &error))
            << error;
        return zip;
    }
    std::string Fields(const fs::path& program) {
        std::string text = ReadHostText(program);
        std::vector<uint8_t> image(text.begin(), text.begin() + StubImageSize);
        auto block = stubimage::FindConfigBlock(image);
        EXPECT_TRUE(block.has_value());
        return text.substr(block.value_or(0), ConfigBlockSize);
    }

    ScratchDir scratch_;
    fs::path stub_;
    std::string archive_;
};

// Every script, ソ and 表 included, as UTF-8 bytes; flag bit 11 on the names
// beyond ASCII, so unzip reads them as written; the stub's own extraction
// writes them byte for byte.
TEST_F(SfxbuildUtf8, NamesInEveryScript) {
    fs::path tree = scratch_ / "tree";
    for (const auto& [name, data] : ScriptNames) WriteHostFile(tree / name, data);
    fs::path program = scratch_ / "utf8.exe";
    ToolRun run = Build({"-o", program.string(), "--codepage", "utf-8", tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(Utf8Note), std::string::npos) << run.err;
    ZipArchive zip = Archive(program);
    ASSERT_EQ(zip.entries.size(), ScriptNames.size());
    for (const CentralEntry& e : zip.entries) {
        EXPECT_TRUE(ScriptNames.count(e.name)) << e.name;
        bool ascii = e.name == "plain.txt";
        EXPECT_EQ((e.flags & 0x800) != 0, !ascii) << e.name;
        EXPECT_EQ(e.local->flags, e.flags) << e.name;
    }
    std::string output;
    fs::path unzipped = scratch_ / "unzipped";
    ASSERT_EQ(Shell("unzip -qq " + Quoted(program) + " -d " + Quoted(unzipped), &output), 0) << output;
    EXPECT_EQ(TreeDifferences(ScriptNames, ReadTree(unzipped)), "");
    EXPECT_EQ(TreeDifferences(ScriptNames, ExtractWithStub(program, scratch_ / "c")), "");

    ToolRun inspect = RunTool({"inspect", "--codepage", "utf-8", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("  \xE3\x82\xBD\xE8\xA1\xA8/\xE8\xA1\xA8\xE3\x82\xBD.txt\n"), std::string::npos)
        << inspect.out;
    EXPECT_NE(inspect.out.find("(names in code page 65001, UTF-8)"), std::string::npos) << inspect.out;
}

// The fields hold bytes: a UTF-8 text counts its bytes against them, before
// any expansion on the user's machine.
TEST_F(SfxbuildUtf8, FieldsTakeUtf8AndCountBytes) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "a.txt", "a");
    const std::string Ja = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本, 6 bytes
    std::string dest = "c:\\" + Ja + "\\\xE3\x82\xBD\xE8\xA1\xA8";
    std::string banner = "\xCE\x95\xCE\xBB \xD0\x94\xD0\xBE\xD0\xBA \xED\x95\x9C \xF0\x9F\x98\x80";
    fs::path program = scratch_ / "fields.exe";
    ToolRun run = Build({"-o", program.string(), "--codepage", "UTF8", "--dest", dest, "--banner", banner, "--info",
                         Ja + "\n" + Ja, tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(Utf8Note), std::string::npos) << "a name in ASCII, but not the texts: " << run.err;
    std::string fields = Fields(program);
    EXPECT_EQ(fields.substr(RunFieldOffset, 2 + dest.size()), "% " + dest);
    EXPECT_EQ(fields.substr(BannerTextOffset, banner.size()), banner);
    EXPECT_EQ(fields.substr(InfoTextOffset, 14), Ja + "\r\n" + Ja);

    // 56 bytes fit the destination, 57 do not; %NAME% counts as written.
    std::string fits = "%LOCALAPPDATA%\\" + std::string(41 - 6 * 6, 'x');
    for (int i = 0; i < 6; ++i) fits += Ja;
    ASSERT_EQ(fits.size(), 56u);
    run = Build({"-o", program.string(), "--codepage", "utf-8", "--dest", fits, tree.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("--dest holds %NAME%"), std::string::npos) << run.err;
    EXPECT_EQ(Fields(program).substr(RunFieldOffset, RunFieldSize), "% " + fits);
    run = Build({"-o", program.string(), "--codepage", "utf-8", "--dest", fits + "y", tree.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--dest is 57 bytes long in UTF-8; the field holds 56"), std::string::npos) << run.err;
    // A text that is not UTF-8 (Latin-1 bytes) is refused, not passed on.
    run = Build({"-o", program.string(), "--codepage", "utf-8", "--banner", "caf\xE9", tree.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--banner is not valid UTF-8"), std::string::npos) << run.err;
}

// Nothing beyond ASCII: the program runs on any Windows, and no note says
// otherwise; nor does a 1252 program get one.
TEST_F(SfxbuildUtf8, NoNoteWhereNothingNeedsIt) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "a.txt", "a");
    ToolRun ascii = Build({"-o", (scratch_ / "a.exe").string(), "--codepage", "utf-8", "--dest", "c:\\Tools",
                           tree.string()});
    ASSERT_EQ(ascii.exitCode, 0) << ascii.err;
    EXPECT_EQ(ascii.err.find(Utf8Note), std::string::npos) << ascii.err;
    WriteHostFile(tree / "caf\xC3\xA9.txt", "b");
    ToolRun latin = Build({"-o", (scratch_ / "b.exe").string(), tree.string()});
    ASSERT_EQ(latin.exitCode, 0) << latin.err;
    EXPECT_EQ(latin.err.find(Utf8Note), std::string::npos) << latin.err;
}

// Other tools' ZIP files: UTF-8 names stay as they are and carry the flag,
// unflagged UTF-8 and code page 437 names become flagged UTF-8.
TEST_F(SfxbuildUtf8, ZipNamesBecomeFlaggedUtf8) {
    const std::string Ja = "\xE8\xA1\xA8\xE3\x82\xBD.txt";  // 表ソ.txt
    fs::path zip = scratch_ / "in.zip";
    WriteHostFile(zip, BuildRawZip({RawEntry{.name = Ja, .data = "flagged", .flags = 0x800},
                                    RawEntry{.name = "\xD0\x94.txt", .data = "unflagged"},  // Д.txt
                                    RawEntry{.name = "\x81" "ber.txt", .data = "cp437"},       // über.txt in 437
                                    RawEntry{.name = "plain.txt", .data = "ascii"}})
                           .bytes);
    fs::path program = scratch_ / "zip.exe";
    ToolRun run = Build({"-o", program.string(), "--codepage", "65001", zip.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("name flagged as UTF-8 (bit 11) (2 entries)"), std::string::npos) << run.err;
    std::map<std::string, uint16_t> flags;
    for (const CentralEntry& e : Archive(program).entries) flags[e.name] = e.flags & 0x800;
    EXPECT_EQ(flags, (std::map<std::string, uint16_t>{
                         {Ja, 0x800}, {"\xD0\x94.txt", 0x800}, {"\xC3\xBC" "ber.txt", 0x800}, {"plain.txt", 0}}));
    // Read as UTF-8 by its manifest, whatever code page inspect is given.
    ToolRun inspect = RunTool({"inspect", "--codepage", "1252", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("  \xC3\xBC" "ber.txt\n"), std::string::npos) << inspect.out;
}

// With the real stub: the program's manifest says UTF-8, and what reads the
// program goes by it: inspect without --codepage, and sfxrun, whose
// --codepage 1251 the manifest overrides as Windows would.
TEST_F(SfxbuildUtf8, TheManifestSaysUtf8ToWhatReadsTheProgram) {
    fs::path tree = scratch_ / "tree";
    for (const auto& [name, data] : ScriptNames) WriteHostFile(tree / name, data);
    const std::string Info = "\xD0\x9A\xD0\xB8\xD1\x80 \xE3\x82\xBD\xE8\xA1\xA8";  // Кир ソ表
    fs::path program = scratch_ / "real.exe";
    ToolRun run = RunTool({"--stub", BuiltStub().string(), "-o", program.string(), "--codepage", "utf-8", "--dest",
                           "c:\\" + Info, "--info", Info, tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    ToolRun inspect = RunTool({"inspect", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("; code page UTF-8\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("(names in code page 65001, UTF-8)"), std::string::npos) << inspect.out;
    ToolRun as1252 = RunTool({"inspect", "--codepage", "1252", program.string()});
    EXPECT_NE(as1252.out.find("the program's manifest sets UTF-8, so its names are read as UTF-8"),
              std::string::npos)
        << as1252.out;

    fs::path c = scratch_ / "c";
    fs::create_directories(c);
    std::string output;
    ASSERT_EQ(Shell(Quoted(fs::path(BUILD_ROOT) / "host" / "sfxrun") + " --codepage 1251 " + Quoted(program) + " " +
                        Quoted(c),
                    &output),
              0)
        << output;
    EXPECT_NE(output.find("box: Vemix SelfExtract  -  [real] | " + Info + "\\r\\r"), std::string::npos) << output;
    EXPECT_NE(output.find("shell: ShellExecuteA open c:\\" + Info + "\n"), std::string::npos) << output;
    EXPECT_EQ(TreeDifferences(ScriptNames, ReadTree(c / Info)), "");
}

// The code-page record in the central directory against the manifest: what
// Windows obeys is the manifest, so inspect, a rebuild and sfxrun all read
// the program by it, and each warns when the record says otherwise.
struct RecordCase {
    const char* why;
    bool utf8;         // the program was built with --codepage utf-8 (its manifest sets UTF-8)
    std::string from;  // the record's bytes as built (id, size, code page) ...
    std::string to;    // ... and as patched
    bool warns;
};
const std::string Utf8Record("\x56\x43\x02\x00\xE9\xFD", 6), Latin1Record("\x56\x43\x02\x00\xE4\x04", 6);
const RecordCase RecordCases[] = {
    {"UTF-8 program, record agrees", true, Utf8Record, Utf8Record, false},
    {"UTF-8 program, record missing", true, Utf8Record, std::string("\x58\x58\x02\x00\xE9\xFD", 6), true},
    {"UTF-8 program, record empty", true, Utf8Record, std::string("\x56\x43\x00\x00\xE9\xFD", 6), true},
    {"UTF-8 program, record of an unknown code page", true, Utf8Record, std::string("\x56\x43\x02\x00\x0F\x27", 6),
     true},
    {"UTF-8 program, record says 1252", true, Utf8Record, Latin1Record, true},
    {"1252 program, record agrees", false, Latin1Record, Latin1Record, false},
    {"1252 program, forged UTF-8 record", false, Latin1Record, Utf8Record, true},
};

TEST_F(SfxbuildUtf8, TheManifestWinsOverTheCodePageRecordWithAWarning) {
    const std::string E = "\xC3\xA9";  // é
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / (E + ".txt"), "e");
    for (const RecordCase& c : RecordCases) {
        SCOPED_TRACE(c.why);
        fs::path program = scratch_ / "rec.exe", rebuilt = scratch_ / "re.exe";
        ToolRun run = Build({"-o", program.string(), "--codepage", c.utf8 ? "utf-8" : "1252", "--dest",
                             "D:\\d" + E, "--banner", E + " banner", tree.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string bytes = ReadHostText(program);
        size_t patched = 0;
        for (size_t at = bytes.find(c.from, StubImageSize); at != std::string::npos;
             at = bytes.find(c.from, at + c.from.size()), ++patched)
            bytes.replace(at, c.from.size(), c.to);
        ASSERT_EQ(patched, 1u) << "one central entry, one record";
        WriteHostFile(program, bytes);
        const char* warning = c.utf8 ? "the program's manifest sets UTF-8, but its archive"
                                     : "the program's archive records UTF-8, but its manifest does not set it";

        ToolRun inspect = RunTool({"inspect", program.string()});
        EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
        EXPECT_EQ(inspect.out.find("warning:     " + std::string(warning)) != std::string::npos, c.warns)
            << inspect.out;
        EXPECT_NE(inspect.out.find(c.utf8 ? "(names in code page 65001" : "(names in code page 1252"),
                  std::string::npos)
            << inspect.out;
        EXPECT_NE(inspect.out.find("  " + E + ".txt\n"), std::string::npos) << inspect.out;

        ToolRun again = Build({"-o", rebuilt.string(), program.string()});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.err.find(warning) != std::string::npos, c.warns) << again.err;
        const std::string e = c.utf8 ? E : "\xE9";  // é in the program's code page
        std::string fields = Fields(rebuilt);
        EXPECT_EQ(fields.substr(RunFieldOffset, 6 + e.size()), "% D:\\d" + e);
        EXPECT_EQ(fields.substr(BannerTextOffset, e.size() + 7), e + " banner");
        std::string image = ReadHostText(rebuilt).substr(0, StubImageSize);
        EXPECT_EQ(RunsInUtf8({reinterpret_cast<const uint8_t*>(image.data()), image.size()}), c.utf8);
        ZipArchive zip = Archive(rebuilt);
        ASSERT_EQ(zip.entries.size(), 1u);
        EXPECT_EQ(zip.entries[0].name, e + ".txt");

        std::string output;
        fs::path cDrive = scratch_ / "c";
        fs::create_directories(cDrive);
        Shell(Quoted(fs::path(BUILD_ROOT) / "host" / "sfxrun") + " --drive D=" + Quoted(cDrive) + " " +
                  Quoted(program) + " " + Quoted(cDrive),
              &output);
        EXPECT_EQ(output.find("sfxrun: warning: " + std::string(warning)) != std::string::npos, c.warns) << output;
        fs::remove_all(cDrive);
    }
}

}  // namespace
