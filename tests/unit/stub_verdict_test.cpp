// sfxbuild inspect predicts the stub's result with the stub's own walk steps;
// here the prediction meets the stub itself (its code run by sfxrun) over
// archives appended as they are: real writers, their damaged copies, the
// hand-made corners, and the archive fuzz corpus.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "archive/extract.h"
#include "deflate_streams.h"
#include "format/entry_verdict.h"
#include "zlib_oracle.h"
#include "sandbox.h"
#include "sfxbuild_fixture.h"
#include "zip_fixtures.h"

namespace {

struct Outcome {
    bool predicted;  // inspect: "the stub extracts every entry"
    bool passed;     // sfxrun: the stub's success message
    std::string detail;
    std::string sfxrun, inspect;  // their outputs
};

// `write` lays out the program at the path it is given.
Outcome JudgeProgram(const std::function<void(const fs::path&)>& write) {
    ScratchDir scratch;
    write(scratch / "pack.exe");
    fs::create_directories(scratch / "c" / "temp");
    WriteHostFile(scratch / "c" / "marker", "C: holds a file");
    std::string output;
    Shell(Quoted(fs::path(BUILD_ROOT) / "host" / "sfxrun") + " --drive C=" + Quoted(scratch / "c") + " " +
              Quoted(scratch / "pack.exe"),
          &output);
    ToolRun inspect = RunTool({"inspect", (scratch / "pack.exe").string()});
    return {inspect.out.find("verdict:     the stub extracts every entry") != std::string::npos,
            output.find(std::string("| ") + ResultPassedText) != std::string::npos,
            "sfxrun:\n" + output + "inspect:\n" + inspect.out, output, inspect.out};
}

Outcome Judge(const Bytes& archive) {
    return JudgeProgram([&](const fs::path& program) {
        WriteHostFile(program, ReadHostText(BuiltStub()) + std::string(archive.begin(), archive.end()));
    });
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

HandEntry Streamed(const std::string& name, const Bytes& data, uint16_t method) {
    HandEntry e{name, data};
    e.method = method;
    e.flags = 8;
    e.crc = e.compressedSize = e.size = 0;
    e.descriptor = HandEntry::Descriptor::Signed;
    return e;
}

// The damaged copies of a real writer's archive: a flipped byte in the data,
// a descriptor with a wrong CRC, a file cut short.
std::vector<std::pair<std::string, Bytes>> Damaged(const Bytes& archive) {
    size_t data = DataOf(archive, "docs/noise.bin");
    const Bytes signature = {'P', 'K', 7, 8};
    size_t descriptor = static_cast<size_t>(
        std::search(archive.begin() + static_cast<std::ptrdiff_t>(data), archive.end(), signature.begin(),
                    signature.end()) -
        archive.begin());
    Bytes flipped = archive;
    flipped[data + 100] ^= 0x40;
    std::vector<std::pair<std::string, Bytes>> damaged = {{"flipped data byte", flipped},
                                                          {"cut short", Slice(archive, 0, data + 200)}};
    if (descriptor < archive.size()) {  // only writers that stream write descriptors
        Bytes wrongCrc = archive;
        wrongCrc[descriptor + 4] ^= 1;
        damaged.push_back({"descriptor with a wrong CRC", wrongCrc});
    }
    return damaged;
}

// The cases whose verdict the stub and its tools now take from one place:
// invalid Deflate, encrypted data with its sizes behind it, the width of a
// descriptor's sizes, and sizes left to a ZIP64 field.
struct VerdictCase {
    std::string why;
    Bytes archive;
    bool passes;
    std::string message;
};

std::vector<VerdictCase> VerdictCaseList() {
    auto damaged = [](const Bytes& stream, const Bytes& decoded) {
        HandEntry e{"damaged.txt", decoded};
        e.method = 8;
        e.payload = stream;
        return HandArchive({e, HandEntry{"after.txt", {'a'}}});
    };
    const Bytes abc = {'a', 'b', 'c'};
    HandEntry sealed = Streamed("sealed.bin", TextBytes(400, 9), 8);
    sealed.flags |= 1;
    HandEntry wide = Streamed("wide.txt", TextBytes(900, 12), 8);
    wide.descriptor = HandEntry::Descriptor::None;
    for (uint32_t field : {0x08074B50u, Crc32Of(wide.data), static_cast<uint32_t>(RawDeflate(wide.data).size()), 0u,
                           900u, 0u})  // signature, CRC, then both sizes 8 bytes wide
        Put32(wide.after, field);
    HandEntry big{"big.bin", TextBytes(300, 3)};
    big.compressedSize = big.size = 0xFFFFFFFF;  // both left to the ZIP64 field
    for (uint32_t field : {0x00100001u, 300u, 0u, 0x80000000u, 0u})  // id 1, 16 bytes; size; compressed size 2 GiB
        Put32(big.extra, field);
    const Tree tree = {{"a.txt", TextBytes(3000, 1)}, {"docs/noise.bin", RandomBytes(5000, 2)}};
    // Stored entries with their sizes behind the data: only the central directory says where each ends.
    const std::vector<HandEntry> stored = {Streamed("s.bin", RandomBytes(700, 4), 0),
                                           Streamed("t.txt", TextBytes(90, 5), 0)};
    auto zip64End = [&](HandZipShape::Zip64End kind, uint32_t sizeHigh = 0, Bytes extensible = {}) {
        return BuildHandZip(stored, {.zip64End = kind, .zip64SizeHigh = sizeHigh, .zip64Extensible = extensible})
            .bytes;
    };
    using Z = HandZipShape::Zip64End;
    const char* sizesAfter = "Unsupported archive: sizes are stored after the data";
    // Entries whose files and folders clash on Windows, in the order they come.
    auto clash = [](std::vector<std::string> names) {
        std::vector<HandEntry> entries;
        for (const std::string& name : names)
            entries.push_back(HandEntry{name, name.back() == '/' ? Bytes{} : BytesOf(name)});
        entries.push_back(HandEntry{"last.txt", {'z'}});
        return HandArchive(entries);
    };
    return {
        {"NLEN not the complement of LEN", damaged(BitWriter().Stored(1, abc, 0x1234).Done(), abc), false, ""},
        {"distance before the first byte",
         damaged(BitWriter().Header(1, 1).FixedLiteral('a').FixedMatch(5, 3).FixedEnd().Done(), {'a', 0, 0, 'a', 0, 0}),
         false, ""},
        {"encrypted and streamed, no directory", HandArchive({sealed}, true), false,
         "Unsupported archive: sizes are stored after the data"},
        {"8-byte descriptor sizes without ZIP64", HandArchive({wide}), false,
         "Damaged archive: no file header where one should be."},
        {"zip reading a pipe", InfoZipFromPipe(TextBytes(7000, 15)), true, ""},
        {"python force_zip64 to a file", PythonZipForcedZip64(tree, false), true, ""},
        {"python force_zip64 to a pipe", PythonZipForcedZip64(tree, true), true, ""},
        {"ZIP64 compressed size of 2 GiB", HandArchive({big}, true), false, Zip64RefusedText},
        {"ZIP64 end record, the end record all ones (Go)", zip64End(Z::Deferred), true, ""},
        {"ZIP64 end record, the end record with the same values", zip64End(Z::Repeated), true, ""},
        {"printf x | zip - - > file", InfoZipFromPipeToFile({'x'}), true, ""},
        {"ZIP64 end record with extensible data", zip64End(Z::Deferred, 0, BytesOf("ext")), false, sizesAfter},
        {"ZIP64 end record, a directory of 4 GiB", zip64End(Z::Deferred, 1), false, sizesAfter},
        {"a file, then a file in a folder of its name", clash({"a/b", "a/b/c"}), false, NotWrittenText},
        {"the same, the folder in other letter case", clash({"a/b", "A/B/c"}), false, NotWrittenText},
        {"a file, then a file two folders below it", clash({"a", "a/b/c"}), false, FolderNotMadeText},
        {"a file in a folder, then a file of the folder's name", clash({"a/b/c", "a/b"}), false, NotWrittenText},
        {"a folder entry, then a file of its name", clash({"a/b/", "a/b"}), false, NotWrittenText},
        {"a file, then a folder entry of its name", clash({"a/b", "a/b/"}), true, ""},
    };
}

// A program of 3 GiB whose central directory runs from just behind its one
// streamed entry, through holes, to an end record past 2 GiB. The stub seeks
// with signed 32-bit distances and cannot read there: it finds no directory,
// and inspect must not take one either, whatever the directory says.
TEST(StubVerdict, DirectoryPast2GiBIsOutOfReach) {
    struct Case {
        std::string why;
        HandEntry entry;
        int32_t centralSizeError;  // added to the compressed size the directory gives
        bool passes;
        std::string message = {};
    };
    const Case cases[] = {
        {"stored: where its data ends is not known", Streamed("s.bin", RandomBytes(600, 7), 0), 0, false,
         "Unsupported archive: sizes are stored after the data"},
        {"Deflate, the directory's size wrong: its stream ends it", Streamed("d.txt", TextBytes(900, 8), 8), 5, true},
    };
    const uint64_t programSize = uint64_t{3} << 30;
    for (const Case& c : cases) {
        HandZip zip = BuildHandZip({c.entry}, {});
        Bytes front(zip.bytes.begin(), zip.bytes.end() - EndRecordSize);
        Bytes end(zip.bytes.end() - EndRecordSize, zip.bytes.end());
        Bytes size;
        Put32(size, Read32(&front[zip.centralOffset + CentralField::CompressedSize]) + c.centralSizeError);
        std::copy(size.begin(), size.end(), front.begin() + zip.centralOffset + CentralField::CompressedSize);
        std::string stub = ReadHostText(BuiltStub());
        uint64_t endAt = programSize - EndRecordSize, directoryAt = stub.size() + zip.centralOffset;
        Bytes directorySize;
        Put32(directorySize, static_cast<uint32_t>(endAt - directoryAt));
        std::copy(directorySize.begin(), directorySize.end(), end.begin() + EndField::DirectorySize);
        Outcome o = JudgeProgram([&](const fs::path& program) {
            std::ofstream out(program, std::ios::binary);
            out << stub;
            out.write(reinterpret_cast<const char*>(front.data()), static_cast<std::streamsize>(front.size()));
            out.seekp(static_cast<std::streamoff>(endAt));  // the holes hold the rest of the directory
            out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
        });
        EXPECT_EQ(o.passed, c.passes) << c.why << "\n" << o.detail;
        EXPECT_EQ(o.predicted, o.passed) << c.why << "\n" << o.detail;
        if (!c.message.empty())
            EXPECT_TRUE(o.sfxrun.find("| " + c.message) != std::string::npos &&
                        o.inspect.find("the stub would fail: " + c.message) != std::string::npos)
                << c.why << "\n" << o.detail;
    }
}

TEST(StubVerdict, InspectPredictsWhatTheStubDoes) {
    const Tree tree = {{"a.txt", TextBytes(3000, 1)}, {"docs/empty.dat", {}}, {"docs/noise.bin", RandomBytes(5000, 2)}};
    const struct { const char* writer; std::function<Bytes()> make; } writers[] = {
        {"zip on a pipe", [&] { return InfoZipStreamed(tree); }},
        {"bsdtar deflated", [&] { return BsdTarArchive(tree, true); }},
        {"bsdtar stored", [&] { return BsdTarArchive(tree, false); }},
        {"python zipfile on a pipe, deflated", [&] { return PythonZipStreamed(tree, true); }},
        {"python zipfile on a pipe, stored", [&] { return PythonZipStreamed(tree, false); }},
        {"jar", [&] { return JarArchive(tree); }},
        {"zip -9", [&] { return InfoZipArchive(tree, "-r -9"); }},
    };
    struct Case {
        std::string why;
        Bytes archive;
        bool passes;
        std::string message = {};  // what sfxrun's box and inspect's verdict both say
    };
    std::vector<Case> cases;
    for (const auto& w : writers) {
        Bytes archive = w.make();
        ASSERT_FALSE(archive.empty()) << w.writer;
        cases.push_back({w.writer, archive, true});
        for (auto& [damage, bytes] : Damaged(archive)) cases.push_back({std::string(w.writer) + ", " + damage, bytes, false});
    }
    const std::vector<HandEntry> plain = {HandEntry{"a.txt", TextBytes(500, 3)}, HandEntry{"b.txt", TextBytes(9, 4)}};
    const Bytes full = HandArchive(plain), bare = HandArchive(plain, true);
    // Sizes 0 and flag bit 3 in the local header, no descriptor, a directory without the flag.
    HandEntry undescribed = Streamed("a.txt", TextBytes(500, 3), 8);
    undescribed.descriptor = HandEntry::Descriptor::None;
    Bytes bitOnlyInLocal = HandArchive({undescribed});
    bitOnlyInLocal[bitOnlyInLocal.size() - 22 - 46 - 5 + 8] = 0;
    HandEntry sized = plain[0];
    sized.flags = 8;
    sized.descriptor = HandEntry::Descriptor::Signed;
    HandEntry method12 = plain[1];
    method12.method = 12;
    cases.push_back({"bytes between the last entry and the directory",
                     Join(Join(bare, BytesOf("stray bytes")), Slice(full, bare.size(), full.size())), false});
    cases.push_back({"flag bit 3 only in a local header, no descriptor", bitOnlyInLocal, false});
    cases.push_back({"streamed, an empty entry", HandArchive({Streamed("e.txt", {}, 0), plain[1]}), true});
    cases.push_back({"descriptor after an entry with its sizes", HandArchive({sized, plain[1]}), true});
    cases.push_back({"nothing appended", {}, false});
    cases.push_back({"only an end record", HandArchive({}), true});
    cases.push_back({"streamed Deflate, no directory", HandArchive({Streamed("s.txt", TextBytes(800, 5), 8)}, true),
                     true});
    cases.push_back({"streamed stored, no directory", HandArchive({Streamed("s.txt", TextBytes(800, 5), 0)}, true),
                     false});
    cases.push_back({"unknown method", HandArchive({plain[0], method12}), false});
    cases.push_back({"name cut short by the end", Slice(bare, 0, 30 + 3), false});
    cases.push_back({"a header cut short by the end", Slice(bare, 0, 30 + 5 + 500 + 12), false, CutHeaderText});
    for (VerdictCase& c : VerdictCaseList()) cases.push_back({c.why, c.archive, c.passes, c.message});
    for (const Case& c : cases) {
        Outcome o = Judge(c.archive);
        EXPECT_EQ(o.passed, c.passes) << c.why << "\n" << o.detail;
        EXPECT_EQ(o.predicted, o.passed) << c.why << "\n" << o.detail;
        if (!c.message.empty())
            EXPECT_TRUE(o.sfxrun.find("| " + c.message) != std::string::npos &&
                        o.inspect.find("the stub would fail: " + c.message) != std::string::npos)
                << c.why << "\n" << o.detail;
    }
    // Whatever the fuzzer kept: only the agreement is known.
    for (const auto& seed : fs::directory_iterator(fs::path(SOURCE_DIR) / "tests" / "fuzz" / "archive_corpus")) {
        std::string bytes = ReadHostText(seed.path());
        Outcome o = Judge(Bytes(bytes.begin(), bytes.end()));
        EXPECT_EQ(o.predicted, o.passed) << seed.path() << "\n" << o.detail;
    }
}

}  // namespace
