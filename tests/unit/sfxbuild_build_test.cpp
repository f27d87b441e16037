// The tool from end to end: folders and other tools' ZIP files become
// programs whose archives give back the same files, refusals leave nothing
// behind, and the command line keeps Unix conventions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "common/text/code_page.h"
#include "common/zip/zip_reader.h"
#include "format/config_fields.h"
#include "format/entry_names.h"
#include "format/zip_records.h"
#include "sfxbuild/commands/commands.h"
#include "sfxbuild/zip/archive_review.h"
#include "sfxbuild_fixture.h"
#include "zip_fixtures.h"

using namespace sfxtools;

namespace {

class SfxbuildBuild : public ::testing::Test {
protected:
    void SetUp() override { stub_ = WriteFakeStub(scratch_.path()); }

    ToolRun Build(std::vector<std::string> args) {
        args.insert(args.begin(), {"--stub", stub_.string()});
        return RunTool(args);
    }
    // The archive behind the stub image of a program.
    std::string ArchiveOf(const fs::path& program) { return ReadHostText(program).substr(StubImageSize); }
    // Extracts a program with Info-ZIP unzip, which must find no fault and
    // give no warning (its exit code 1).
    std::map<std::string, std::string> Unzip(const fs::path& program) {
        fs::path into = scratch_ / ("unzipped-" + program.filename().string());
        std::string output;
        int code = Shell("unzip -qq -o " + Quoted(program) + " -d " + Quoted(into), &output);
        EXPECT_EQ(code, 0) << output;
        EXPECT_EQ(output, "");
        return fs::exists(into) ? ReadTree(into) : std::map<std::string, std::string>{};
    }
    // The error stream of a build with nothing to warn of, in a log: progress
    // lines, and the one at the end with the number of files.
    static bool OnlyProgress(const std::string& err, size_t files) {
        std::istringstream lines(err);
        std::string line, last;
        while (std::getline(lines, line)) {
            if (!last.empty() && !last.starts_with("sfxbuild: packing: ")) return false;
            last = line;
        }
        return err.ends_with("\n") && last.starts_with("sfxbuild: packed " + std::to_string(files) + " files, ");
    }
    bool NoTemporaryFiles(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".")) return false;
        return true;
    }

    ScratchDir scratch_;
    fs::path stub_;
};

TEST_F(SfxbuildBuild, FolderRoundTripKeepsEveryByte) {
    fs::path tree = scratch_ / "tree";
    std::map<std::string, std::string> files = {
        {"a/b/c/deep.txt", TextOf(TextBytes(5000, 1))},
        {"a/empty.txt", ""},
        {"empty-too", ""},
        {"big/forty.bin", TextOf(TextBytes(20 << 20, 2)) + TextOf(RandomBytes(20 << 20, 3))},
        {"noise.bin", TextOf(RandomBytes(70000, 4))},
        {"Readme.Txt", "Read me.\r\n"},
    };
    for (int i = 0; i < 3000; ++i)
        files["many/f" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".txt"] =
            TextOf(TextBytes(static_cast<size_t>(i % 97), static_cast<unsigned>(i)));
    for (const auto& [name, bytes] : files) WriteHostFile(tree / name, bytes);

    fs::path program = scratch_ / "out" / "tree.exe";
    fs::create_directories(program.parent_path());
    ToolRun run = Build({"-o", program.string(), "--readme", tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(OnlyProgress(run.err, 3006)) << run.err;
    EXPECT_NE(run.out.find("3006 files"), std::string::npos) << run.out;
    EXPECT_EQ(TreeDifferences(files, Unzip(program)), "");
    EXPECT_EQ(TreeDifferences(files, ExtractWithStub(program, scratch_ / "c")), "");
    EXPECT_TRUE(NoTemporaryFiles(program.parent_path()));
    struct stat st{};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u) << "the program is executable";

    // Deflate where it shrinks, stored where it does not; entries in name order.
    std::string archive = ArchiveOf(program);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error)) << error;
    std::map<std::string, uint16_t> methods;
    for (const CentralEntry& e : zip.entries) methods[e.name] = e.method;
    EXPECT_EQ(methods["a/b/c/deep.txt"], 8);
    EXPECT_EQ(methods["noise.bin"], 0);
    EXPECT_EQ(methods["a/empty.txt"], 0);
    EXPECT_EQ(zip.entries.front().name, "Readme.Txt");
    EXPECT_EQ(zip.entries.front().localOffset, StubImageSize)
        << "the archive starts with its first local header; offsets count from the program's first byte";
}

// Names go through the stub's own extraction (sfxrun) in the code page's
// bytes: Latin, Cyrillic, and Japanese with a trail byte that is ASCII ('{').
TEST_F(SfxbuildBuild, NamesAreWrittenInTheCodePage) {
    const struct {
        int page;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {1252, "caf\xC3\xA9/men\xC3\xBC.txt", "caf\xE9/men\xFC.txt"},
        {850, "caf\xC3\xA9/men\xC3\xBC.txt", "caf\x82/men\x81.txt"},
        {1251, "\xD0\x94\xD0\xBE\xD0\xBA/\xD1\x91\xD0\xB6.txt", "\xC4\xEE\xEA/\xB8\xE6.txt"},  // Док/ёж
        {932, "\xE6\x97\xA5\xE6\x9C\xAC/\xEF\xBE\x83.txt", "\x93\xFA\x96{/\xC3.txt"},           // 日本/ﾃ
    };
    for (const auto& c : cases) {
        std::string page = std::to_string(c.page);
        fs::path tree = scratch_ / ("tree" + page);
        WriteHostFile(tree / c.utf8, "x");
        fs::path program = scratch_ / ("cp" + page + ".exe");
        ToolRun run = Build({"-o", program.string(), "--codepage", page, tree.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string archive = ArchiveOf(program);
        ZipArchive zip;
        std::string error;
        ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error));
        ASSERT_EQ(zip.entries.size(), 1u);
        EXPECT_EQ(zip.entries[0].name, c.bytes) << page;
        EXPECT_EQ(zip.entries[0].flags & 0x800, 0) << "not flagged as UTF-8";
        EXPECT_EQ(ExtractWithStub(program, scratch_ / ("c" + page)),
                  (std::map<std::string, std::string>{{c.bytes, "x"}}));
    }
}

// A name whose trail byte the stub would take for '\\' is refused with the
// character and the reason, before anything is written.
TEST_F(SfxbuildBuild, RefusesNamesTheStubWouldSplit) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "\xE8\xA1\xA8.txt", "x");  // 表: 0x95 0x5C in 932
    fs::path program = scratch_ / "out.exe";
    ToolRun run = Build({"-o", program.string(), "--codepage", "932", tree.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("'\xE8\xA1\xA8.txt': the name holds U+8868"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("takes 0x5C for '\\', a folder separator"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(program));
    run = Build({"-o", program.string(), "--codepage", "936", tree.string()});  // 0xB1 0xED in GBK
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Archives from other writers: each is accepted (rewritten where it needs
// it) and gives back the files it was made from.
TEST_F(SfxbuildBuild, ZipFilesFromOtherTools) {
    fs::path source = scratch_ / "src";
    std::map<std::string, std::string> files = {
        {"docs/guide.txt", TextOf(TextBytes(30000, 7))},
        {"docs/empty.txt", ""},
        {"bin/tool.dat", TextOf(RandomBytes(40000, 8))},
        {"top.txt", "top\n"},
    };
    for (const auto& [name, bytes] : files) WriteHostFile(source / name, bytes);
    std::string in = "cd " + Quoted(source) + " && ";
    const struct {
        const char* tool;
        std::string command;  // writes $ZIP
        std::string note;     // expected in the tool's messages; "" when appended unchanged
    } cases[] = {
        {"Info-ZIP zip", in + "zip -qr \"$ZIP\" .", ""},
        {"Info-ZIP zip through a pipe", in + "zip -q - top.txt docs/guide.txt docs/empty.txt bin/tool.dat | cat > \"$ZIP\"",
         "sizes and CRC moved from its data descriptor"},
        {"Python zipfile", in + "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                                "[z.write(p) for p in ('top.txt','docs/guide.txt','docs/empty.txt','bin/tool.dat')]\" \"$ZIP\"",
         ""},
        {"bsdtar", in + "bsdtar --format zip -cf \"$ZIP\" top.txt docs bin", "sizes and CRC moved from its data descriptor"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path zip = scratch_ / ("input" + std::to_string(n) + ".zip");
        fs::path program = scratch_ / ("program" + std::to_string(n++) + ".exe");
        std::string output;
        ASSERT_EQ(Shell("ZIP=" + Quoted(zip) + "; " + c.command, &output), 0) << c.tool << ": " << output;
        ToolRun run = Build({"-o", program.string(), zip.string()});
        ASSERT_EQ(run.exitCode, 0) << c.tool << ": " << run.err;
        if (!c.note.empty()) EXPECT_NE(run.err.find(c.note), std::string::npos) << c.tool << ": " << run.err;
        EXPECT_EQ(TreeDifferences(files, Unzip(program)), "") << c.tool;
        fs::path drive = scratch_ / ("c" + std::to_string(n));
        EXPECT_EQ(TreeDifferences(files, ExtractWithStub(program, drive)), "") << c.tool;
        ToolRun inspect = RunTool({"inspect", program.string()});
        EXPECT_EQ(inspect.exitCode, 0) << c.tool << ": " << inspect.out;
        if (c.note.empty()) {
            EXPECT_EQ(run.err, "") << c.tool;
            std::string input = ReadHostText(zip);
            ZipArchive parsed;
            std::string error;
            ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(input.data()), input.size()}, &parsed, &error));
            EXPECT_EQ(ArchiveOf(program).substr(0, parsed.directoryPosition), input.substr(0, parsed.directoryPosition))
                << c.tool << ": entries appended unchanged";
        }
    }
}

// Small entries whose local headers leave their sizes to a ZIP64 field (a
// writer that does not know the size in advance) are built and extracted;
// the programs pass inspect.
TEST_F(SfxbuildBuild, SmallEntriesWithZip64FieldsAreAccepted) {
    const Bytes piped = TextBytes(9000, 17);
    const Tree tree = {{"a.txt", TextBytes(4000, 18)}, {"sub/b.bin", RandomBytes(2500, 19)}};
    std::map<std::string, std::string> files;
    for (const TreeFile& f : tree) files[f.name] = TextOf(f.data);
    const struct {
        const char* writer;
        Bytes archive;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"cat f | zip - -", InfoZipFromPipe(piped), {{"-", TextOf(piped)}}},
        {"python force_zip64 to a file", PythonZipForcedZip64(tree, false), files},
        {"python force_zip64 to a pipe", PythonZipForcedZip64(tree, true), files},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_GT(c.archive.size(), 18u) << c.writer;
        ASSERT_EQ(c.archive[18], 0xFF) << c.writer << ": the first header defers its compressed size to ZIP64";
        fs::path zip = scratch_ / ("zip64-" + std::to_string(n) + ".zip");
        fs::path program = scratch_ / ("zip64-" + std::to_string(n++) + ".exe");
        WriteHostFile(zip, c.archive);
        ToolRun run = Build({"-o", program.string(), zip.string()});
        ASSERT_EQ(run.exitCode, 0) << c.writer << ": " << run.err;
        EXPECT_EQ(TreeDifferences(c.files, ExtractWithStub(program, scratch_ / ("c" + std::to_string(n)))), "")
            << c.writer;
        ToolRun inspect = RunTool({"inspect", program.string()});
        EXPECT_EQ(inspect.exitCode, 0) << c.writer << ": " << inspect.out;
        ToolRun asIs = RunTool({"inspect", zip.string()});
        EXPECT_NE(asIs.out.find("verdict:     the stub extracts every entry"), std::string::npos)
            << c.writer << ": " << asIs.out;
    }
}

// An archive whose end record is preceded by a ZIP64 end record and its
// locator, every value fitting 32 bits, is read through them and built; the
// program holds the end record alone. What the stub cannot read is refused.
TEST_F(SfxbuildBuild, Zip64EndRecordsThatFitAreReadThrough) {
    const Bytes one = RandomBytes(700, 31), two = TextBytes(90, 32);
    auto streamed = [](const std::string& name, const Bytes& data) {
        HandEntry e{name, data};
        e.flags = 8;
        e.crc = e.compressedSize = e.size = 0;
        e.descriptor = HandEntry::Descriptor::Signed;
        return e;
    };
    const std::vector<HandEntry> entries = {streamed("one.bin", one), streamed("sub/two.txt", two)};
    const std::map<std::string, std::string> files = {{"one.bin", TextOf(one)}, {"sub/two.txt", TextOf(two)}};
    using Z = HandZipShape::Zip64End;
    const struct {
        const char* why;
        Bytes archive;
        std::map<std::string, std::string> files;
    } accepted[] = {
        {"printf x | zip - - > file", InfoZipFromPipeToFile({'x'}), {{"-", "x"}}},
        {"end record all ones (Go)", BuildHandZip(entries, {.zip64End = Z::Deferred}).bytes, files},
        {"end record with the same values", BuildHandZip(entries, {.zip64End = Z::Repeated}).bytes, files},
    };
    int n = 0;
    for (const auto& c : accepted) {
        ASSERT_NE(TextOf(c.archive).find("PK\x06\x07"), std::string::npos) << c.why << ": a locator to read through";
        fs::path zip = scratch_ / ("in" + std::to_string(n) + ".zip");
        fs::path program = scratch_ / ("out" + std::to_string(n++) + ".exe");
        WriteHostFile(zip, c.archive);
        ToolRun run = Build({"-o", program.string(), zip.string()});
        ASSERT_EQ(run.exitCode, 0) << c.why << ": " << run.err;
        std::string archive = ArchiveOf(program);
        EXPECT_EQ(archive.find("PK\x06\x06"), std::string::npos) << c.why << ": no ZIP64 end record written";
        EXPECT_EQ(archive.find("PK\x06\x07"), std::string::npos) << c.why << ": no locator written";
        EXPECT_EQ(TreeDifferences(c.files, Unzip(program)), "") << c.why;
        EXPECT_EQ(TreeDifferences(c.files, ExtractWithStub(program, scratch_ / ("c" + std::to_string(n)))), "")
            << c.why;
        EXPECT_EQ(RunTool({"inspect", program.string()}).exitCode, 0) << c.why;
    }

    Bytes disagreeing = BuildHandZip(entries, {.zip64End = Z::Repeated}).bytes;
    disagreeing[disagreeing.size() - EndRecordSize + EndField::DirectorySize] ^= 1;
    std::vector<HandEntry> many;
    for (int i = 0; i < 0xFFFF; ++i) many.push_back(HandEntry{std::to_string(i), {}});
    const struct {
        const char* why;
        Bytes archive;
        std::string message;
    } refused[] = {
        {"extensible data", BuildHandZip(entries, {.zip64End = Z::Deferred, .zip64Extensible = BytesOf("ext")}).bytes,
         "ZIP64 archive: its ZIP64 end record does not lie right in front of its locator"},
        {"a directory of 4 GiB", BuildHandZip(entries, {.zip64End = Z::Deferred, .zip64SizeHigh = 1}).bytes,
         "states a central directory of 4 GiB or more"},
        {"the records disagree", disagreeing, "the end record and its ZIP64 end record disagree"},
        {"65535 entries (Go)", BuildHandZip(many, {.zip64End = Z::Deferred}).bytes,
         "65535 entries: more than 65534 need a ZIP64 end record, which sfxbuild does not write"},
    };
    for (const auto& c : refused) {
        fs::path zip = scratch_ / "refused.zip";
        WriteHostFile(zip, c.archive);
        ToolRun run = Build({"-o", (scratch_ / "x.exe").string(), zip.string()});
        EXPECT_EQ(run.exitCode, 2) << c.why;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.why << "\ngot: " << run.err;
        EXPECT_FALSE(fs::exists(scratch_ / "x.exe")) << c.why;
    }
}

// Other ZIP tools accept a program as it is, without a warning: its offsets
// count from the program's first byte. Three ways to a program: a folder, a
// ZIP appended with its entries unchanged, a ZIP rewritten. The real stub, so
// that 7-Zip sees a Windows program with a ZIP behind it.
TEST_F(SfxbuildBuild, OtherZipToolsAcceptThePrograms) {
    ASSERT_TRUE(fs::exists(BuiltStub())) << BuiltStub() << " (build the win32 preset first)";
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "docs/guide.txt", TextOf(TextBytes(30000, 21)));
    WriteHostFile(tree / "bin/tool.dat", TextOf(RandomBytes(20000, 22)));
    std::string output;
    fs::path plainZip = scratch_ / "plain.zip", pipedZip = scratch_ / "piped.zip";
    ASSERT_EQ(Shell("cd " + Quoted(tree) + " && zip -qrD " + Quoted(plainZip) + " . && zip -q - docs/guide.txt | cat > " +
                        Quoted(pipedZip),
                    &output),
              0)
        << output;
    const struct {
        const char* tool;
        std::string command;  // $P is the program
        std::string mustSay;  // in its output
    } checkers[] = {
        {"unzip -t", "unzip -t \"$P\"", "No errors detected"},
        {"zip -T", "zip -T \"$P\"", "test of"},
        {"7z t", "7z t \"$P\"", "Everything is Ok"},
        {"bsdtar -t", "bsdtar -tf \"$P\"", "docs/guide.txt"},
        {"Python zipfile", "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "print(z.testzip() or 'intact')\" \"$P\"", "intact"},
    };
    for (const fs::path& input : {tree, plainZip, pipedZip}) {
        fs::path program = scratch_ / (input.filename().string() + ".exe");
        ToolRun run = RunTool({"--stub", BuiltStub().string(), "-o", program.string(), input.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const auto& c : checkers) {
            EXPECT_EQ(Shell("P=" + Quoted(program) + "; " + c.command, &output), 0) << c.tool << ": " << output;
            EXPECT_NE(output.find(c.mustSay), std::string::npos) << c.tool << ": " << output;
            for (const char* complaint : {"warning", "WARNING", "Warnings", "ERROR", "extra bytes"})
                EXPECT_EQ(output.find(complaint), std::string::npos) << c.tool << " on " << input << ": " << output;
        }
    }
}

TEST_F(SfxbuildBuild, RefusesOtherToolsArchivesTheStubCannotRead) {
    WriteHostFile(scratch_ / "src/a.txt", TextOf(TextBytes(5000, 14)));
    std::string in = "cd " + Quoted(scratch_ / "src") + " && ";
    const struct {
        std::string command;  // writes $ZIP
        std::string message;
    } cases[] = {
        {in + "zip -q -P secret \"$ZIP\" a.txt", "error: entry 'a.txt': encrypted: the stub cannot decrypt"},
        {in + "zip -q -Z bzip2 \"$ZIP\" a.txt", "error: entry 'a.txt': compression method 12"},
        {in + "zip -q -fz \"$ZIP\" a.txt", "error: entry 'a.txt': a ZIP64 entry: the stub reads 32-bit sizes only"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path zip = scratch_ / ("refused" + std::to_string(n++) + ".zip");
        std::string output;
        ASSERT_EQ(Shell("ZIP=" + Quoted(zip) + "; " + c.command, &output), 0) << output;
        ToolRun run = Build({"-o", (scratch_ / "x.exe").string(), zip.string()});
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << run.err;
        EXPECT_FALSE(fs::exists(scratch_ / "x.exe"));
    }
}

TEST_F(SfxbuildBuild, RewriteCopiesCompressedDataUnchanged) {
    RawEntry a{.name = "a.txt", .data = TextOf(TextBytes(10000, 9)), .descriptor = true};
    RawEntry b{.name = "b.bin", .data = TextOf(RandomBytes(3000, 10)), .method = 0, .descriptor = true};
    RawZip input = BuildRawZip({a, b}, "prefix bytes");
    fs::path zip = scratch_ / "in.zip", program = scratch_ / "out.exe";
    WriteHostFile(zip, input.bytes);
    ToolRun run = Build({"-o", program.string(), zip.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string archive = ArchiveOf(program);
    ByteSpan span{reinterpret_cast<const uint8_t*>(archive.data()), archive.size()};
    ZipArchive parsed;
    std::string error;
    ASSERT_TRUE(ReadZip(span, &parsed, &error)) << error;
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.shift, -static_cast<int64_t>(StubImageSize)) << "offsets count the stub";
    for (size_t i = 0; i < 2; ++i) {
        const CentralEntry& e = parsed.entries[i];
        ASSERT_TRUE(e.local);
        EXPECT_EQ(e.local->flags & 8, 0) << "no data descriptor any more";
        EXPECT_EQ(e.local->crc32, Crc32Of(i == 0 ? a.data : b.data));
        EXPECT_EQ(e.local->compressedSize, e.compressedSize);
        std::string packed = archive.substr(e.local->dataPosition, e.compressedSize);
        EXPECT_EQ(packed, i == 0 ? RawDeflate(a.data) : b.data) << "the data is copied, not recompressed";
    }
    EXPECT_EQ(WalkLikeStub(span, StubImageSize).headers.size(), 2u);
    std::map<std::string, std::string> files = {{"a.txt", a.data}, {"b.bin", b.data}};
    EXPECT_EQ(TreeDifferences(files, Unzip(program)), "");
    EXPECT_EQ(TreeDifferences(files, ExtractWithStub(program, scratch_ / "c")), "");
}

// A built program is itself a ZIP file with a prefix: given as input, its
// archive comes out byte for byte as it went in, behind fresh fields.
TEST_F(SfxbuildBuild, AProgramCanBeRebuilt) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "a/b.txt", TextOf(TextBytes(3000, 12)));
    WriteHostFile(tree / "c.bin", TextOf(RandomBytes(3000, 13)));
    fs::path first = scratch_ / "first.exe", second = scratch_ / "second.exe";
    ASSERT_EQ(Build({"-o", first.string(), tree.string()}).exitCode, 0);
    ToolRun run = Build({"-o", second.string(), "--here", first.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("31744 bytes in front of the first local header left out"), std::string::npos) << run.err;
    EXPECT_EQ(ArchiveOf(second), ArchiveOf(first));
    EXPECT_NE(ReadHostText(second).substr(0, StubImageSize), ReadHostText(first).substr(0, StubImageSize));
}

TEST_F(SfxbuildBuild, RefusalsNameTheCauseAndLeaveNothing) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "setup.exe", "MZ");
    WriteHostFile(tree / "data/file.txt", "data");
    fs::path encrypted = scratch_ / "encrypted.zip";
    RawEntry secret{.name = "secret.txt", .data = "x", .flags = 1};
    WriteHostFile(encrypted, BuildRawZip({RawEntry{.name = "fine.txt", .data = "ok"}, secret}).bytes);
    fs::path badName = scratch_ / "badname";
    WriteHostFile(badName / "snow\xE2\x98\x83.txt", "x");
    fs::path out = scratch_ / "out";
    fs::create_directories(out);
    fs::path program = out / "x.exe";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{encrypted.string()}, "error: entry 'secret.txt': encrypted: the stub cannot decrypt"},
        {{"--setup", "bin\\setup.exe", tree.string()}, "error: the setup program 'bin\\setup.exe' is not in the archive"},
        {{"--dest", "c:\\" + std::string(60, 'd'), tree.string()}, "error: --dest is 63 characters long"},
        {{"--banner", std::string(70, 'b'), tree.string()}, "error: --banner is 70 characters long; the field holds 65"},
        {{"--info", std::string("a\x01", 2), tree.string()}, "error: the information text holds control character 1"},
        {{badName.string()}, "error: 'snow\xE2\x98\x83.txt': the name holds U+2603 '\xE2\x98\x83', which code page 1252"},
        {{(scratch_ / "missing").string()}, "error: no such file or folder"},
        {{stub_.string()}, "error: " + stub_.string() + ": not a ZIP file (no end of central directory record)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", program.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun run = Build(args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find("sfxbuild: " + c.message), std::string::npos) << "expected: " << c.message
                                                                             << "\ngot: " << run.err;
        EXPECT_FALSE(fs::exists(program)) << c.message;
        EXPECT_TRUE(NoTemporaryFiles(out)) << c.message;
    }

    // An existing program is kept without --force, replaced with it.
    WriteHostFile(program, "old");
    ToolRun kept = Build({"-o", program.string(), tree.string()});
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_NE(kept.err.find("exists already (use --force"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadHostText(program), "old");
    EXPECT_EQ(Build({"-o", program.string(), "--force", "--setup", "SETUP.EXE", tree.string()}).exitCode, 0)
        << "the setup program is found whatever its letter case";
    EXPECT_NE(ReadHostText(program), "old");

    ToolRun inside = Build({"-o", (tree / "self.exe").string(), tree.string()});
    EXPECT_EQ(inside.exitCode, 2);
    EXPECT_NE(inside.err.find("lies inside the input folder"), std::string::npos) << inside.err;
}

TEST_F(SfxbuildBuild, WarningsDoNotStopTheBuild) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "a.txt", "a");
    ToolRun run = Build({"-o", (scratch_ / "x.exe").string(), "--readme", tree.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("sfxbuild: warning: --readme is given, but the archive holds no Readme.Txt"),
              std::string::npos)
        << run.err;
}

// Empty folders travel as folder entries, the innermost of each chain, and
// the stub creates them.
TEST_F(SfxbuildBuild, EmptyFoldersAreKept) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "full/a.txt", "a");
    fs::create_directories(tree / "hollow/deeper");
    fs::create_directories(tree / "full/empty");
    fs::path program = scratch_ / "x.exe";
    ToolRun run = Build({"-o", program.string(), tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(OnlyProgress(run.err, 3)) << run.err;
    std::string archive = ArchiveOf(program);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error)) << error;
    std::vector<std::string> names;
    for (const CentralEntry& e : zip.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"full/a.txt", "full/empty/", "hollow/deeper/"}));
    EXPECT_EQ(zip.entries[2].externalAttributes & 0x10, 0x10u) << "marked as a folder for other tools";
    fs::path drive = scratch_ / "c";
    EXPECT_EQ(TreeDifferences({{"full/a.txt", "a"}}, ExtractWithStub(program, drive)), "");
    EXPECT_TRUE(fs::is_directory(drive / "temp/hollow/deeper"));
    EXPECT_TRUE(fs::is_directory(drive / "temp/full/empty"));
    Unzip(program);
    EXPECT_TRUE(fs::is_directory(scratch_ / "unzipped-x.exe/hollow/deeper"));
}

// A link in the input folder packs the file it leads to only while that file
// lies inside the folder; --follow-links lets the others through. A dangling
// link is refused either way.
TEST_F(SfxbuildBuild, LinksLeavingTheFolderAreRefused) {
    fs::path tree = scratch_ / "tree", outside = scratch_ / "outside.txt";
    WriteHostFile(tree / "data/real.txt", "inside");
    WriteHostFile(outside, "secret");
    fs::create_symlink("data/real.txt", tree / "inner-link.txt");
    const struct {
        const char* why;
        std::string link, target;
        bool followed;  // packed with --follow-links
    } cases[] = {
        {"absolute", "abs.txt", outside.string(), true},
        {"relative", "data/rel.txt", "../../outside.txt", true},
        {"dangling", "gone.txt", "data/missing.txt", false},
    };
    for (const auto& c : cases) {
        fs::create_symlink(c.target, tree / c.link);
        fs::path program = scratch_ / "x.exe";
        ToolRun run = Build({"-f", "-o", program.string(), tree.string()});
        EXPECT_EQ(run.exitCode, 2) << c.why;
        std::string expected = c.followed ? "'" + c.link + "' is a link to '" + c.target + "', outside the input folder"
                                          : "'" + c.link + "' is not a regular file";
        EXPECT_NE(run.err.find(expected), std::string::npos) << c.why << ": " << run.err;
        ToolRun followed = Build({"-f", "--follow-links", "-o", program.string(), tree.string()});
        EXPECT_EQ(followed.exitCode, c.followed ? 0 : 2) << c.why << ": " << followed.err;
        if (c.followed) {
            std::map<std::string, std::string> files = {
                {"data/real.txt", "inside"}, {"inner-link.txt", "inside"}, {c.link, "secret"}};
            fs::remove_all(scratch_ / "unzipped-x.exe");
            EXPECT_EQ(TreeDifferences(files, Unzip(program)), "") << c.why;
        }
        fs::remove(tree / c.link);
    }
    ToolRun inner = Build({"-f", "-o", (scratch_ / "inner.exe").string(), tree.string()});
    EXPECT_EQ(inner.exitCode, 0) << inner.err;
}

// Info-ZIP's -y stores a link as a link: its data is the target's path. The
// stub would write that path into a file, so the entry is refused.
TEST_F(SfxbuildBuild, LinkEntriesInAZipAreRefused) {
    fs::path source = scratch_ / "src", zip = scratch_ / "links.zip";
    WriteHostFile(source / "real.txt", "real");
    fs::create_symlink("real.txt", source / "link.txt");
    std::string output;
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && zip -qy " + Quoted(zip) + " real.txt link.txt", &output), 0)
        << output;
    ToolRun run = Build({"-o", (scratch_ / "x.exe").string(), zip.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("error: entry 'link.txt': a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("'real.txt'"), std::string::npos) << run.err;
    fs::path joined = scratch_ / "joined.exe";
    WriteHostFile(joined, ReadHostText(stub_) + ReadHostText(zip));
    ToolRun inspect = RunTool({"inspect", joined.string()});
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_NE(inspect.out.find("a symbolic link"), std::string::npos) << inspect.out;
}

TEST_F(SfxbuildBuild, FieldsLandInTheStubImage) {
    fs::path tree = scratch_ / "tree", infoFile = scratch_ / "info.txt";
    WriteHostFile(tree / "a.txt", "a");
    WriteHostFile(infoFile, "Vemix Tools 2.1\nCopyright Vemix\n");
    fs::path program = scratch_ / "x.exe";
    ToolRun run = Build({"-o", program.string(), "--dest", "d:\\Tools\\Caf\xC3\xA9", "--readme", "--info-file",
                         infoFile.string(), "--banner", "Vemix Tools setup", tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string image = ReadHostText(program).substr(0, StubImageSize);
    EXPECT_EQ(image.substr(4096 + RunFieldOffset, RunFieldSize), "%$d:\\Tools\\Caf\xE9" + std::string(43, ' '));
    EXPECT_EQ(image.substr(4096 + InfoTextOffset, InfoTextSize),
              "Vemix Tools 2.1\r\nCopyright Vemix" + std::string(168, ' '));
    EXPECT_EQ(image.substr(4096 + BannerTextOffset, BannerTextSize + 1),
              "Vemix Tools setup" + std::string(48, ' ') + '\0');
    // Nothing else of the image changes.
    std::string original = ReadHostText(stub_);
    EXPECT_EQ(image.substr(0, 4096 + RunFieldOffset), original.substr(0, 4096 + RunFieldOffset));
    EXPECT_EQ(image.substr(4096 + ConfigBlockSize), original.substr(4096 + ConfigBlockSize));

    ToolRun inspect = RunTool({"inspect", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("mode:        normal: extracts into \"d:\\Tools\\Caf\xC3\xA9\""), std::string::npos)
        << inspect.out;
    EXPECT_NE(inspect.out.find("info text:   \"Vemix Tools 2.1\\r\\nCopyright Vemix\""), std::string::npos);
    EXPECT_NE(inspect.out.find("readme:      opens Readme.Txt"), std::string::npos);
}

// A program made by sfxbuild, built again: its settings stay unless options
// give them anew, and the tool says which it keeps.
TEST_F(SfxbuildBuild, RebuiltProgramsKeepTheirSettings) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "Readme.Txt", "read me");
    fs::path first = scratch_ / "first.exe", second = scratch_ / "second.exe", third = scratch_ / "third.exe";
    ASSERT_EQ(Build({"-o", first.string(), "--dest", "d:\\Caf\xC3\xA9", "--readme", "--info", "About it", "--banner",
                     "First banner", tree.string()})
                  .exitCode,
              0);
    auto image = [&](const fs::path& program) { return ReadHostText(program).substr(0, StubImageSize); };

    ToolRun kept = Build({"-o", second.string(), first.string()});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_NE(kept.err.find("is a program made by sfxbuild: keeping its destination and mode, information text and "
                            "banner (options given override them)"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(image(second), image(first));

    ToolRun changed = Build({"-o", third.string(), "--setup", "Readme.Txt", "--banner", "Second", first.string()});
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(changed.err.find("keeping its information text (options"), std::string::npos) << changed.err;
    std::string fields = image(third).substr(4096);
    EXPECT_EQ(fields.substr(RunFieldOffset, 12), "@@Readme.Txt");
    EXPECT_EQ(fields.substr(InfoTextOffset, 8), "About it");
    EXPECT_EQ(fields.substr(BannerTextOffset, 7), "Second ");
}

TEST_F(SfxbuildBuild, QuietAndProgress) {
    fs::path tree = scratch_ / "tree";
    for (int i = 0; i < 5; ++i) WriteHostFile(tree / ("f" + std::to_string(i)), TextBytes(1000, i));
    fs::path program = scratch_ / "x.exe";
    ToolRun quiet = Build({"-q", "-o", program.string(), tree.string()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    // A person at a terminal sees the share, bytes and files done and the
    // rate; the line is wiped with spaces before the summary.
    std::ostringstream out, err;
    ASSERT_EQ(RunSfxbuild({"--stub", stub_.string(), "-f", "-o", program.string(), tree.string()}, out, err, true), 0);
    EXPECT_NE(err.str().find("\r100%  0.0 of 0.0 MB, 5 of 5 files, "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(" MB/s"), std::string::npos) << err.str();
    EXPECT_TRUE(err.str().ends_with(" \r")) << err.str();
    // A log gets the line at the end.
    ToolRun logged = Build({"-f", "-o", program.string(), tree.string()});
    EXPECT_TRUE(OnlyProgress(logged.err, 5)) << logged.err;
    std::ostringstream quietOut, quietErr;
    RunSfxbuild({"--stub", stub_.string(), "-q", "-f", "-o", program.string(), tree.string()}, quietOut, quietErr,
                true);
    EXPECT_EQ(quietErr.str(), "");
}

// inspect on a plain ZIP file: what the stub would do with it behind its
// image, and whether a build mends what it would not.
TEST_F(SfxbuildBuild, InspectTakesAPlainZip) {
    fs::path plain = scratch_ / "plain.zip", utf8 = scratch_ / "utf8.zip";
    WriteHostFile(plain, BuildRawZip({RawEntry{.name = "a.txt", .data = "alpha"},
                                      RawEntry{.name = "b.txt", .data = "beta", .method = 0}})
                             .bytes);
    WriteHostFile(utf8, BuildRawZip({RawEntry{.name = "caf\xC3\xA9.txt", .data = "alpha", .flags = 0x800}}).bytes);
    ToolRun good = RunTool({"inspect", plain.string()});
    EXPECT_EQ(good.exitCode, 0) << good.out;
    EXPECT_NE(good.out.find("zip file:    " + plain.string()), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("verdict:     the stub extracts every entry\n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("total:       2 entries, 9 bytes ("), std::string::npos) << good.out;
    EXPECT_TRUE(good.out.ends_with(" compressed), 0 refused\n")) << good.out;
    ToolRun mended = RunTool({"inspect", utf8.string()});
    EXPECT_EQ(mended.exitCode, 2) << mended.out;
    EXPECT_NE(mended.out.find("sfxbuild mends this when it builds"), std::string::npos) << mended.out;
    EXPECT_NE(mended.out.find("total:       1 entry, 5 bytes ("), std::string::npos) << mended.out;
    EXPECT_TRUE(mended.out.ends_with(" compressed), 1 refused\n")) << mended.out;

    ToolRun help = RunTool({"inspect", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("usage: sfxbuild inspect")) << help.out;
}

// Every entry says what it is in both halves of its attributes, whatever
// the host's permission bits: folders are folders (zipinfo shows drwxr-xr-x),
// programs and scripts 0755, other files 0644, read-only ones without the
// write bits.
TEST_F(SfxbuildBuild, AttributesSayWhatEachEntryIs) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "bin/tool", "MZ\x90");
    WriteHostFile(tree / "bin/run", "#!/bin/sh\n");
    WriteHostFile(tree / "bin/go.BAT", "@echo off\r\n");
    WriteHostFile(tree / "docs/notes.txt", "notes");
    WriteHostFile(tree / "docs/x-bit.txt", "executable on this host only");
    WriteHostFile(tree / "docs/locked.txt", "read-only");
    fs::create_directories(tree / "empty");
    fs::permissions(tree / "docs/x-bit.txt", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(tree / "bin/run", fs::perms::all, fs::perm_options::remove);
    fs::permissions(tree / "bin/run", fs::perms::owner_read, fs::perm_options::add);
    fs::permissions(tree / "docs/locked.txt", fs::perms::owner_write, fs::perm_options::remove);
    fs::path program = scratch_ / "x.exe";
    ToolRun run = Build({"-o", program.string(), tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string archive = ArchiveOf(program);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error)) << error;
    std::map<std::string, uint32_t> attributes;
    for (const CentralEntry& e : zip.entries) attributes[e.name] = e.externalAttributes;
    EXPECT_EQ(attributes, (std::map<std::string, uint32_t>{
                              {"bin/go.BAT", 0100755u << 16},
                              {"bin/run", 0100555u << 16 | 1},  // a script, read-only
                              {"bin/tool", 0100755u << 16},
                              {"docs/locked.txt", 0100444u << 16 | 1},
                              {"docs/notes.txt", 0100644u << 16},
                              {"docs/x-bit.txt", 0100644u << 16},
                              {"empty/", 0040755u << 16 | 0x10},
                          }));
    std::string listing;
    ASSERT_EQ(Shell("zipinfo " + Quoted(program), &listing), 0) << listing;
    EXPECT_NE(listing.find("drwxr-xr-x"), std::string::npos) << listing;
    EXPECT_NE(listing.find("-rwxr-xr-x"), std::string::npos) << listing;
    fs::permissions(tree / "bin/run", fs::perms::owner_all, fs::perm_options::add);
}

// The stored times do not depend on the time zone of the machine that
// builds (they are UTC), and SOURCE_DATE_EPOCH caps them.
TEST_F(SfxbuildBuild, ReproducibleTimes) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "old.txt", "old");
    WriteHostFile(tree / "new.txt", "new");
    fs::create_directories(tree / "empty");
    auto touch = [&](const char* name, int64_t when) {
        fs::last_write_time(tree / name, fs::file_time_type::clock::from_sys(
                                             std::chrono::sys_seconds(std::chrono::seconds(when))));
    };
    touch("old.txt", 1709287200);  // 2024-03-01 10:00:00 UTC
    touch("new.txt", 1735732800);  // 2025-01-01 12:00:00 UTC
    touch("empty", 1735732800);
    std::string tool = Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild") + " --stub " + Quoted(stub_) + " -q -o ";
    std::string output;
    ASSERT_EQ(Shell("TZ=Asia/Tokyo date +%z", &output), 0);
    ASSERT_EQ(output, "+0900\n") << "the time zones are installed (tzdata)";
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "tz-utc.exe"}, {"Asia/Tokyo", "tz-tokyo.exe"}, {"America/Los_Angeles", "tz-la.exe"}};
    for (auto [zone, name] : zones)
        ASSERT_EQ(Shell(std::string("TZ=") + zone + " " + tool + Quoted(scratch_ / name) + " " + Quoted(tree), &output),
                  0)
            << output;
    EXPECT_TRUE(ReadHostText(scratch_ / "tz-utc.exe") == ReadHostText(scratch_ / "tz-tokyo.exe"));
    EXPECT_TRUE(ReadHostText(scratch_ / "tz-utc.exe") == ReadHostText(scratch_ / "tz-la.exe"));
    auto times = [&](const fs::path& program) {
        std::string archive = ArchiveOf(program);
        ZipArchive zip;
        std::string error;
        EXPECT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error));
        std::map<std::string, std::pair<uint16_t, uint16_t>> out;
        for (const CentralEntry& e : zip.entries) {
            out[e.name] = {e.modDate, e.modTime};
            EXPECT_EQ(e.local->modDate, e.modDate);
            EXPECT_EQ(e.local->modTime, e.modTime);
        }
        return out;
    };
    const std::pair<uint16_t, uint16_t> march{(2024 - 1980) << 9 | 3 << 5 | 1, 10 << 11},
        newYear{(2025 - 1980) << 9 | 1 << 5 | 1, 12 << 11}, capped{(2024 - 1980) << 9 | 6 << 5 | 15, 8 << 11 | 30 << 5};
    using Times = std::map<std::string, std::pair<uint16_t, uint16_t>>;
    EXPECT_EQ(times(scratch_ / "tz-tokyo.exe"), (Times{{"empty/", newYear}, {"new.txt", newYear}, {"old.txt", march}}));
    // 2024-06-15 08:30:00 UTC: later times come down to it, earlier ones stay.
    ASSERT_EQ(Shell("TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1718440200 " + tool + Quoted(scratch_ / "capped.exe") + " " +
                        Quoted(tree),
                    &output),
              0)
        << output;
    EXPECT_EQ(times(scratch_ / "capped.exe"), (Times{{"empty/", capped}, {"new.txt", capped}, {"old.txt", march}}));
    EXPECT_EQ(Shell("SOURCE_DATE_EPOCH=yesterday " + tool + Quoted(scratch_ / "bad.exe") + " " + Quoted(tree), &output),
              1);
    EXPECT_NE(output.find("SOURCE_DATE_EPOCH is 'yesterday', not a number of seconds since 1970"), std::string::npos)
        << output;
}

// Names that differ only in letter case are one file on Windows: refused
// with both names, or with --later-case-wins the later replaces the earlier
// and the tool says so.
TEST_F(SfxbuildBuild, NamesDifferingOnlyInCase) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "Docs/Read.txt", "upper");
    WriteHostFile(tree / "docs/read.txt", "lower");
    fs::path program = scratch_ / "x.exe";
    ToolRun refused = Build({"-o", program.string(), tree.string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("error: 'Docs/Read.txt' and 'docs/read.txt' differ only in letter case: Windows would "
                               "keep one file of the two (--later-case-wins lets the later, 'docs/read.txt', "
                               "replace the earlier)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(program));
    ToolRun allowed = Build({"--later-case-wins", "-o", program.string(), tree.string()});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("warning: 'docs/read.txt' replaces 'Docs/Read.txt', the same file on Windows: the "
                               "file keeps the name 'Docs/Read.txt' and holds the contents of 'docs/read.txt'"),
              std::string::npos)
        << allowed.err;

    // The same in a ZIP file, and inspect tells which wins.
    fs::path zip = scratch_ / "case.zip";
    WriteHostFile(zip, BuildRawZip({RawEntry{.name = "A.TXT", .data = "1"}, RawEntry{.name = "a.txt", .data = "2"}})
                           .bytes);
    ToolRun fromZip = Build({"-f", "-o", program.string(), zip.string()});
    EXPECT_EQ(fromZip.exitCode, 2);
    EXPECT_NE(fromZip.err.find("'A.TXT' and 'a.txt' differ only in letter case"), std::string::npos) << fromZip.err;
    ASSERT_EQ(Build({"-f", "--later-case-wins", "-o", program.string(), zip.string()}).exitCode, 0);
    ToolRun inspect = RunTool({"inspect", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("note:        'a.txt' replaces 'A.TXT'"), std::string::npos) << inspect.out;
}

// Letter case beyond ASCII counts as Windows counts it: each UTF-16 unit in
// its upper case. Twins are refused with both names (or with
// --later-case-wins the later replaces the earlier); names that Windows
// keeps apart are built without a word about case.
TEST_F(SfxbuildBuild, NamesDifferingOnlyInCaseBeyondAscii) {
    const struct {
        const char* why;
        std::vector<std::string> names;  // UTF-8, in name order
        const char* codePage;
        std::string refusal;  // "" when Windows keeps every name apart
    } cases[] = {
        {"sigma: final sigma stays apart", {"\xCE\xA3.txt", "\xCF\x82.txt", "\xCF\x83.txt"}, "1253",
         "'\xCE\xA3.txt' and '\xCF\x83.txt' differ only in letter case"},
        {"E acute", {"\xC3\x89.txt", "\xC3\xA9.txt"}, "1252",
         "'\xC3\x89.txt' and '\xC3\xA9.txt' differ only in letter case"},
        {"Cyrillic", {"\xD0\x96", "\xD0\xB6"}, "1251", "'\xD0\x96' and '\xD0\xB6' differ only in letter case"},
        {"fullwidth, two bytes each in 932", {"\xEF\xBC\xA1", "\xEF\xBD\x81"}, "932",
         "'\xEF\xBC\xA1' and '\xEF\xBD\x81' differ only in letter case"},
        {"a file where a folder of its twin name is needed", {"\xCE\xA3", "\xCF\x83/x.txt"}, "1253",
         "'\xCF\x83/x.txt' needs a folder where the archive has the file '\xCE\xA3'"},
        {"dotted capital I and i", {"i", "\xC4\xB0"}, "1254", ""},
        {"dotless i and I", {"I", "\xC4\xB1"}, "1254", ""},
        {"sharp s", {"SS", "\xC3\x9F", "ss"}, "1252", "'SS' and 'ss' differ only in letter case"},
        {"composed and decomposed e acute", {"e\xCC\x81", "\xC3\xA9"}, "1258", ""},
    };
    for (const auto& c : cases) {
        fs::path tree = scratch_ / "tree", program = scratch_ / "x.exe";
        fs::remove_all(tree);
        for (const std::string& name : c.names) WriteHostFile(tree / name, name);
        ToolRun run = Build({"-f", "--codepage", c.codePage, "-o", program.string(), tree.string()});
        if (c.refusal.empty()) {
            EXPECT_EQ(run.exitCode, 0) << c.why << ": " << run.err;
            EXPECT_EQ(run.err.find("letter case"), std::string::npos) << c.why << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << c.why;
        EXPECT_NE(run.err.find("error: " + c.refusal), std::string::npos) << c.why << ": " << run.err;
        EXPECT_EQ(run.err.find("\xCF\x82.txt'"), std::string::npos) << run.err;  // final sigma
        EXPECT_EQ(run.err.find("\xC3\x9F'"), std::string::npos) << run.err;     // sharp s
    }

    // Allowed, the later sigma replaces the capital, and inspect says so.
    fs::path tree = scratch_ / "tree", program = scratch_ / "x.exe";
    fs::remove_all(tree);
    for (const char* name : {"\xCE\xA3.txt", "\xCF\x82.txt", "\xCF\x83.txt"}) WriteHostFile(tree / name, name);
    ToolRun allowed = Build({"-f", "--later-case-wins", "--codepage", "1253", "-o", program.string(), tree.string()});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("warning: '\xCF\x83.txt' replaces '\xCE\xA3.txt', the same file on Windows"),
              std::string::npos)
        << allowed.err;
    ToolRun inspect = RunTool({"inspect", program.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("'\xCF\x83.txt' replaces '\xCE\xA3.txt'"), std::string::npos) << inspect.out;
    EXPECT_EQ(inspect.out.find("'\xCF\x82.txt' replaces"), std::string::npos) << inspect.out;
}

// An information file as Windows editors save it: with a BOM, in UTF-16;
// an ANSI file is refused with the way out.
TEST_F(SfxbuildBuild, InfoFileEncodings) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "a.txt", "a");
    const std::string expected = "Caf\xE9\r\nsecond line";  // in code page 1252
    const struct {
        const char* why;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"UTF-8", "Caf\xC3\xA9\nsecond line\n", true},
        {"UTF-8 with a BOM", "\xEF\xBB\xBF" "Caf\xC3\xA9\r\nsecond line\r\n", true},
        {"UTF-16LE", std::string("\xFF\xFE" "C\0a\0f\0\xE9\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e\0", 36), true},
        {"UTF-16BE", std::string("\xFE\xFF\0C\0a\0f\0\xE9\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e", 36), true},
        {"code page 1252", "Caf\xE9\r\nsecond line", false},
    };
    for (const auto& c : cases) {
        fs::path info = scratch_ / "info.txt", program = scratch_ / "x.exe";
        WriteHostFile(info, c.bytes);
        ToolRun run = Build({"-f", "-o", program.string(), "--info-file", info.string(), tree.string()});
        EXPECT_EQ(run.exitCode, c.accepted ? 0 : 2) << c.why << ": " << run.err;
        if (c.accepted) {
            EXPECT_EQ(ReadHostText(program).substr(4096 + InfoTextOffset, expected.size()), expected) << c.why;
        } else {
            EXPECT_NE(run.err.find("info.txt is not UTF-8 (byte 4); an ANSI code page?; save it as UTF-8 (with or "
                                   "without a BOM) or as UTF-16 with a BOM"),
                      std::string::npos)
                << run.err;
        }
    }
}

// A program rebuilt in another code page: names and kept texts converted.
TEST_F(SfxbuildBuild, RebuiltInAnotherCodePage) {
    fs::path tree = scratch_ / "tree";
    WriteHostFile(tree / "caf\xC3\xA9.txt", "x");
    fs::path first = scratch_ / "first.exe", second = scratch_ / "second.exe";
    ASSERT_EQ(Build({"-o", first.string(), "--dest", "c:\\Caf\xC3\xA9", "--banner", "Men\xC3\xBC", tree.string()}).exitCode,
              0);
    ToolRun run = Build({"-o", second.string(), "--codepage", "850", first.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string archive = ArchiveOf(second);
    ZipArchive zip;
    std::string error;
    ASSERT_TRUE(ReadZip({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()}, &zip, &error)) << error;
    ASSERT_EQ(zip.entries.size(), 1u);
    EXPECT_EQ(zip.entries[0].name, "caf\x82.txt");
    std::string fields = ReadHostText(second).substr(4096);
    EXPECT_EQ(fields.substr(RunFieldOffset, 9), "% c:\\Caf\x82");
    EXPECT_EQ(fields.substr(BannerTextOffset, 5), "Men\x81 ");
    ToolRun inspect = RunTool({"inspect", second.string()});
    EXPECT_NE(inspect.out.find("(names in code page 850"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("caf\xC3\xA9.txt\n"), std::string::npos) << inspect.out;
}

// A program made by plain concatenation: the entry with its sizes in a data
// descriptor is extracted, the unknown method ends the stub's run.
TEST_F(SfxbuildBuild, InspectShowsWhatTheStubWouldGetWrong) {
    RawEntry a{.name = "a.txt", .data = "alpha alpha alpha", .descriptor = true};
    RawEntry b{.name = "b.txt", .data = "beta", .method = 0};
    RawEntry c{.name = "c.bz2", .data = "bzip", .method = 12};
    fs::path program = scratch_ / "joined.exe";
    WriteHostFile(program, ReadHostText(stub_) + BuildRawZip({a, b, c}).bytes);
    ToolRun inspect = RunTool({"inspect", program.string()});
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_NE(inspect.out.find("ok  deflate"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("ok  stored"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("NO  method 12"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("verdict:     the stub would fail: Unsupported compression method"),
              std::string::npos)
        << inspect.out;
}

TEST_F(SfxbuildBuild, ProgramsReachingTwoGigabytesAreRefused) {
    // A sparse archive: one stored entry of 2 GiB of zeros.
    fs::path zip = scratch_ / "huge.zip";
    RawZip head = BuildRawZip({RawEntry{.name = "zeros.bin", .data = "", .method = 0}});
    std::string local = head.bytes.substr(0, head.centralOffset);
    std::string central = head.bytes.substr(head.centralOffset);
    const uint32_t size = 0x80000000u;
    Put32At(local, 18, size);
    Put32At(local, 22, size);
    Put32At(central, 20, size);
    Put32At(central, 24, size);
    uint64_t centralAt = local.size() + size;
    Put32At(central, central.size() - 6, static_cast<uint32_t>(centralAt));
    {
        WriteHostFile(zip, local);
        ASSERT_EQ(truncate(zip.c_str(), static_cast<off_t>(centralAt)), 0);
        FILE* f = fopen(zip.c_str(), "ab");
        fwrite(central.data(), 1, central.size(), f);
        fclose(f);
    }
    ToolRun run = Build({"-o", (scratch_ / "huge.exe").string(), zip.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the stub reads programs below 2 GiB only"), std::string::npos) << run.err;
}

// The built binary itself: help, version, and the exit codes.
TEST(SfxbuildCommandLine, UnixConventions) {
    std::string tool = Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild");
    std::string out;
    EXPECT_EQ(Shell(tool + " --help", &out), 0);
    EXPECT_TRUE(out.starts_with("usage: sfxbuild")) << out;
    EXPECT_EQ(Shell(tool + " --version", &out), 0);
    EXPECT_TRUE(out.starts_with("sfxbuild 1.")) << out;
    EXPECT_EQ(Shell("(" + tool + " --bogus 2>/dev/null)", &out), 1);
    EXPECT_EQ(out, "") << "errors go to stderr";
    EXPECT_EQ(Shell(tool + " --bogus", &out), 1);
    EXPECT_TRUE(out.starts_with("sfxbuild: error: unknown option --bogus")) << out;
    EXPECT_EQ(Shell(tool + " -o /nonexistent/x.exe /nonexistent/in", &out), 2);
    EXPECT_EQ(Shell(tool + " inspect", &out), 1);
    EXPECT_EQ(Shell(tool, &out), 1);
    EXPECT_TRUE(out.starts_with("usage: sfxbuild [options] -o OUT.exe INPUT")) << out;
    // Every command is in --help, and each answers its own --help.
    std::string help;
    ASSERT_EQ(Shell(tool + " --help", &help), 0);
    for (const char* command : {"inspect", "layout"}) {
        EXPECT_NE(help.find(std::string("       sfxbuild ") + command), std::string::npos) << command;
        EXPECT_NE(help.find(std::string("'") + command + "' "), std::string::npos) << command;
        EXPECT_EQ(Shell(tool + " " + command + " --help", &out), 0) << command;
        EXPECT_TRUE(out.starts_with(std::string("usage: sfxbuild ") + command)) << out;
    }
}

// Scripts take the program's layout from the tool, which prints it from the
// stub's own definitions; the end-to-end scripts read it back the same.
TEST(SfxbuildCommandLine, LayoutReachesTheScripts) {
    std::string expected = std::to_string(StubImageSize) + " " + ConfigMarkerText + " " +
                           std::to_string(RunFieldOffset) + "," + std::to_string(RunFieldSize) + " " +
                           std::to_string(InfoTextOffset) + "," + std::to_string(InfoTextSize) + " " +
                           std::to_string(BannerTextOffset) + "," + std::to_string(BannerTextSize) + "\n";
    std::string out;
    ASSERT_EQ(Shell("cd " + Quoted(fs::path(SOURCE_DIR) / "tests" / "e2e") +
                        " && python3 -c 'import winerun as w; print(w.STUB_IMAGE_SIZE, w.CONFIG_MARKER.decode(),"
                        " *(f\"{o},{n}\" for _, o, n in w.FIELDS))'",
                    &out),
              0)
        << out;
    EXPECT_EQ(out, expected);
    ToolRun layout = RunTool({"layout"});
    EXPECT_EQ(layout.exitCode, 0);
    EXPECT_NE(layout.out.find("program-size-limit " + std::to_string(ProgramSizeLimit) + "\n"), std::string::npos);
    EXPECT_NE(layout.out.find("entry-name-limit " + std::to_string(EntryNameLimit) + "\n"), std::string::npos);
    EXPECT_EQ(RunTool({"layout", "extra"}).exitCode, 1);
}

// Without --stub the tool takes the Windows stub built beside it.
TEST(SfxbuildCommandLine, FindsTheBuiltStub) {
    ASSERT_TRUE(fs::exists(BuiltStub())) << BuiltStub() << " (build the win32 preset first)";
    ScratchDir scratch;
    WriteHostFile(scratch / "in/a.txt", "a");
    std::string tool = Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild");
    std::string out;
    ASSERT_EQ(Shell(tool + " -o " + Quoted(scratch / "a.exe") + " " + Quoted(scratch / "in"), &out), 0) << out;
    EXPECT_EQ(ReadHostText(scratch / "a.exe").substr(0, StubImageSize).substr(0, 64),
              ReadHostText(BuiltStub()).substr(0, 64));
}

// A build stopped by Ctrl-C, Ctrl-\, a kill or a closed terminal leaves no
// temporary file behind, and ends as the signal would end it.
TEST(SfxbuildSignals, StoppedBuildLeavesNothing) {
    ASSERT_TRUE(fs::exists(BuiltStub())) << BuiltStub() << " (build the win32 preset first)";
    ScratchDir scratch;
    WriteHostFile(scratch / "in/big.bin", RandomBytes(48 << 20, 5));
    fs::path out = scratch / "out";
    fs::create_directories(out);
    std::string tool = (fs::path(BUILD_ROOT) / "host" / "sfxbuild").string();
    std::string program = (out / "app.exe").string(), input = (scratch / "in").string();
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            signal(stop, SIG_DFL);  // as in a terminal's foreground job
            struct rlimit noCore{};
            setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file
            execl(tool.c_str(), tool.c_str(), "--level", "9", "-o", program.c_str(), input.c_str(), nullptr);
            _exit(127);
        }
        bool writing = false;
        for (int i = 0; i < 4000 && !writing; ++i) {
            for (const auto& entry : fs::directory_iterator(out)) writing |= entry.path().filename().string()[0] == '.';
            if (!writing) usleep(2000);
        }
        EXPECT_TRUE(writing) << "the build never began writing";
        kill(child, stop);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << "signal " << stop << ", status " << status;
        EXPECT_TRUE(fs::is_empty(out)) << "signal " << stop << " left " << fs::directory_iterator(out)->path();
    }
}

// cmake --install into a staging folder: the installed sfxbuild finds both
// stubs beside itself, and the installed sfxrun extracts what it built.
TEST(SfxbuildInstall, InstalledToolsWorkTogether) {
    ScratchDir scratch;
    fs::path stage = scratch / "stage";
    std::string output;
    ASSERT_EQ(Shell("cmake --install " + Quoted(fs::path(BUILD_ROOT) / "host") + " --prefix " + Quoted(stage), &output),
              0)
        << output;
    for (const char* file : {"bin/sfxbuild", "bin/sfxrun", "share/vemix-sfx/sfxstub.exe",
                             "share/vemix-sfx/sfxstub-win64.exe"})
        EXPECT_TRUE(fs::is_regular_file(stage / file)) << file;
    EXPECT_EQ(ReadHostText(stage / "share/vemix-sfx/sfxstub.exe"), ReadHostText(BuiltStub()));
    WriteHostFile(scratch / "in/docs/a.txt", "installed");
    for (const char* stub : {"", "win64"}) {
        fs::path program = scratch / (std::string("app-") + stub + ".exe");
        std::string build = Quoted(stage / "bin/sfxbuild") + (*stub ? std::string(" --stub ") + stub : "") + " -o " +
                            Quoted(program) + " " + Quoted(scratch / "in");
        ASSERT_EQ(Shell(build, &output), 0) << output;
        fs::path drive = scratch / (std::string("c") + stub);
        fs::create_directories(drive / "temp");
        ASSERT_EQ(Shell(Quoted(stage / "bin/sfxrun") + " --drive C=" + Quoted(drive) + " " + Quoted(program), &output),
                  0)
            << output;
        EXPECT_EQ(ReadHostText(drive / "temp/docs/a.txt"), "installed") << stub << ": " << output;
    }
    EXPECT_NE(ReadHostText(scratch / "app-.exe").substr(0, 512), ReadHostText(scratch / "app-win64.exe").substr(0, 512))
        << "the two stubs differ";
}

}  // namespace

namespace {

// Authenticode signing appends its certificate table behind the archive and
// changes two header fields of the image; the archive stays where the stub
// looks for it, and every entry is still extracted.
TEST(SfxbuildSigning, SignedProgramStillExtracts) {
    ASSERT_TRUE(fs::exists(BuiltStub())) << BuiltStub() << " (build the win32 preset first)";
    ScratchDir scratch;
    std::map<std::string, std::string> files = {{"setup/readme.txt", "signed and sealed\n"},
                                                {"setup/data.bin", TextOf(RandomBytes(50000, 11))}};
    for (const auto& [name, bytes] : files) WriteHostFile(scratch / "in" / name, bytes);
    fs::path program = scratch / "app.exe", signedProgram = scratch / "app-signed.exe";
    ToolRun run = RunTool({"--stub", BuiltStub().string(), "-o", program.string(), (scratch / "in").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::string output;
    ASSERT_EQ(Shell("cd " + Quoted(scratch.path()) +
                        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1"
                        " -subj '/CN=Vemix test signing'",
                    &output),
              0)
        << output;
    ASSERT_EQ(Shell("osslsigncode sign -certs " + Quoted(scratch / "cert.pem") + " -key " +
                        Quoted(scratch / "key.pem") + " -n 'Vemix test' -in " + Quoted(program) + " -out " +
                        Quoted(signedProgram),
                    &output),
              0)
        << output;
    ASSERT_EQ(Shell("osslsigncode verify -CAfile " + Quoted(scratch / "cert.pem") + " " + Quoted(signedProgram),
                    &output),
              0)
        << output;

    std::string before = ReadHostText(program), after = ReadHostText(signedProgram);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(StubImageSize, before.size() - StubImageSize), before.substr(StubImageSize))
        << "the archive is untouched at the stub's offset";
    ToolRun inspect = RunTool({"inspect", signedProgram.string()});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out;

    EXPECT_EQ(Shell("unzip -tqq " + Quoted(signedProgram), &output), 0) << output;
    EXPECT_EQ(output, "") << "no warning";
    fs::path into = scratch / "unzipped";
    EXPECT_EQ(Shell("unzip -qq " + Quoted(signedProgram) + " -d " + Quoted(into), &output), 0) << output;
    EXPECT_EQ(TreeDifferences(files, ReadTree(into)), "");
    EXPECT_EQ(TreeDifferences(files, ExtractWithStub(signedProgram, scratch / "c")), "");
}

}  // namespace
