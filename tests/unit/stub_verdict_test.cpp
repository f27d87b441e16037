// sfxbuild inspect predicts the stub's result with the stub's own walk steps;
// here the prediction meets the stub itself (its code run by sfxrun) over
// archives appended as they are: real writers, their damaged copies, the
// hand-made corners, and the archive fuzz corpus.
#include <gtest/gtest.h>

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

Outcome Judge(const Bytes& archive) {
    ScratchDir scratch;
    std::string program = ReadHostText(BuiltStub()) + std::string(archive.begin(), archive.end());
    WriteHostFile(scratch / "pack.exe", program);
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
    };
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
