// The judgement of input archives: what is refused (and the message that
// says why), what a rewrite mends, and that a mended archive keeps every
// entry's compressed bytes.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "common/zip/zip_reader.h"
#include "deflate_streams.h"
#include "format/config_fields.h"
#include "format/entry_names.h"
#include "sfxbuild/text/name_rules.h"
#include "sfxbuild/zip/archive_review.h"
#include "sfxbuild/zip/archive_rewrite.h"
#include "sfxbuild_fixture.h"
#include "zip_fixtures.h"

using namespace sfxtools;

static ByteSpan Span(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Every problem of the review, entry problems prefixed with the entry name.
static std::string AllProblems(const ArchiveReview& review) {
    std::string all;
    for (const std::string& p : review.problems) all += p + "\n";
    for (const EntryReview& e : review.entries)
        for (const std::string& p : e.problems) all += e.display + ": " + p + "\n";
    return all;
}

static ArchiveReview Review(const std::string& bytes, ZipArchive* zip, Reading reading = Reading::ToBuild,
                            int page = 1252) {
    std::string error;
    EXPECT_TRUE(ReadZip(Span(bytes), zip, &error)) << error;
    return ReviewArchive(*zip, Span(bytes), *FindCodePage(page), reading);
}

static RawEntry Entry(const std::string& name, const std::string& data = "some data, some data, some data") {
    RawEntry e;
    e.name = name;
    e.data = data;
    return e;
}

static std::string LocalHeaderOf(const std::string& name) {
    return BuildRawZip({Entry(name, "x")}).bytes.substr(0, 30 + name.size() + 3);
}

TEST(SfxbuildArchive, RefusesWhatTheStubWouldMishandle) {
    auto with = [](RawEntry e, std::function<void(RawEntry&)> change) { return change(e), e; };
    std::string utf8Snowman = "snow\xE2\x98\x83.txt";
    const struct {
        const char* why;
        std::vector<RawEntry> entries;
        std::function<void(RawZip&)> damage;
        std::string problem;
    } cases[] = {
        {"method 12 (bzip2)", {with(Entry("a.bz"), [](RawEntry& e) { e.method = 12; })}, nullptr,
         "a.bz: compression method 12: the stub extracts stored (0) and Deflate (8) entries only"},
        {"encrypted", {with(Entry("secret.txt"), [](RawEntry& e) { e.flags = 1; })}, nullptr,
         "secret.txt: encrypted"},
        {"ZIP64 extra field", {with(Entry("big.bin"), [](RawEntry& e) {
             e.centralExtra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\0');
         })}, nullptr, "big.bin: a ZIP64 entry"},
        {"parent folder", {Entry("../evil.dll")}, nullptr, "../evil.dll: unsafe name ('..' in name)"},
        {"absolute", {Entry("/etc/passwd")}, nullptr, "/etc/passwd: unsafe name (Absolute name)"},
        {"drive", {Entry("c:x.txt")}, nullptr, "c:x.txt: unsafe name (Colon in name)"},
        {"stream", {Entry("a.txt:hidden")}, nullptr, "unsafe name (Colon in name)"},
        {"long name", {Entry(std::string(240, 'n') + "/" + std::string(18, 'm'))}, nullptr,
         "the name is 259 bytes long; the stub takes at most 256"},
        {"wildcard", {Entry("what?.txt")}, nullptr, "what?.txt: unsafe name (Reserved character in name)"},
        {"device", {Entry("docs/con.txt")}, nullptr, "docs/con.txt: unsafe name (Device name)"},
        {"trailing dot", {Entry("notes./a.txt")}, nullptr, "notes./a.txt: unsafe name (Name part ends in dot or blank)"},
        {"long component", {Entry("d/" + std::string(256, 'n'))}, nullptr, ": unsafe name (Name part over 255 bytes)"},
        {"comma in a folder", {Entry("a,b/c.txt")}, nullptr, "the folder 'a,b' holds a comma"},
        {"not in the code page", {with(Entry(utf8Snowman), [](RawEntry& e) { e.flags = 0x800; })}, nullptr,
         "the name holds U+2603"},
        {"file where a folder is needed", {Entry("a"), Entry("a/b.txt")}, nullptr,
         "'a/b.txt' needs a folder where the archive has the file 'a'"},
        {"folder entry with data", {Entry("dir/", "data")}, nullptr, "dir/: a folder entry"},
        {"stored with unequal sizes", {Entry("ok.txt")},
         [](RawZip& z) {
             Put16At(z.bytes, z.localOffsets[0] + 8, 0);
             Put16At(z.bytes, z.centralOffset + 10, 0);
         },
         "ok.txt: stored, but its compressed size differs from its size"},
        {"local CRC differs", {Entry("a.txt")}, [](RawZip& z) { Put32At(z.bytes, z.localOffsets[0] + 14, 0x1234); },
         "a.txt: its local header disagrees with the central directory: CRC 00001234 instead of"},
        {"local name differs", {Entry("a.txt")}, [](RawZip& z) { z.bytes[z.localOffsets[0] + 30] = 'b'; },
         "a.txt: its local header names it 'b.txt'"},
        {"local method differs", {Entry("a.txt")}, [](RawZip& z) { Put16At(z.bytes, z.localOffsets[0] + 8, 0); },
         "its local header gives method 0, the central directory 8"},
        {"no local header", {Entry("a.txt")}, [](RawZip& z) { Put32At(z.bytes, z.centralOffset + 42, 7); },
         "a.txt: no local header at offset 7"},
        {"gap the walk cannot cross", {with(Entry("one.txt"), [](RawEntry& e) { e.after = "junk"; }),
                                       Entry("two.txt")}, nullptr,
         "two.txt: the stub's walk over the local headers does not reach it"},
        {"entry hidden from the directory",
         {with(Entry("one.txt"), [](RawEntry& e) { e.after = LocalHeaderOf("hidden"); }), Entry("two.txt")}, nullptr,
         "finds a local header at offset"},
    };
    for (const auto& c : cases) {
        RawZip zip = BuildRawZip(c.entries);
        if (c.damage) c.damage(zip);
        ZipArchive parsed;
        ArchiveReview review = Review(zip.bytes, &parsed);
        EXPECT_FALSE(review.Accepted()) << c.why;
        EXPECT_NE(AllProblems(review).find(c.problem), std::string::npos)
            << c.why << ", expected: " << c.problem << "\ngot:\n" << AllProblems(review);
    }
}

// The tool and the stub share one name limit: the longest name the stub
// takes passes the tool, one byte more is refused by both.
TEST(SfxbuildArchive, NameLimitIsTheStubs) {
    std::string longest = std::string(200, 'n') + "/" + std::string(EntryNameLimit - 201, 'm');
    EXPECT_EQ(JudgeStubName(longest), std::vector<std::string>{});
    EXPECT_EQ(JudgeStubName(longest + "x").size(), 1u);
}

TEST(SfxbuildArchive, UnreadableArchivesAreNamed) {
    std::string zip64 = BuildRawZip({Entry("a")}).bytes;
    // A ZIP64 end locator right in front of the end record.
    zip64.insert(zip64.size() - 22, std::string("PK\x06\x07", 4) + std::string(16, '\0'));
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"just some text, no archive at all", "not a ZIP file"},
        {zip64, "ZIP64 archive"},
        {BuildRawZip({Entry("a")}).bytes.substr(0, 40) + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
         ""},  // an empty archive behind junk: readable, judged later
    };
    for (const auto& c : cases) {
        ZipArchive zip;
        std::string error;
        bool ok = ReadZip(Span(c.bytes), &zip, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.error;
        if (!c.error.empty()) EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SfxbuildArchive, MendsWhatARewriteCanMend) {
    auto with = [](RawEntry e, std::function<void(RawEntry&)> change) { return change(e), e; };
    const struct {
        const char* why;
        RawZip zip;
        std::string fix;
    } cases[] = {
        {"data descriptors",
         BuildRawZip({with(Entry("a.txt"), [](RawEntry& e) { e.descriptor = true; }), Entry("b.txt")}),
         "sizes and CRC moved from its data descriptor into the local header"},
        {"prefix the offsets ignore", BuildRawZip({Entry("a.txt")}, "#!/bin/sh\nexit\n"),
         "15 bytes in front of the first local header left out"},
        {"prefix the offsets count", BuildRawZip({Entry("a.txt")}, std::string(100, 'p'), true),
         "100 bytes in front of the first local header left out"},
        {"UTF-8 name", BuildRawZip({with(Entry("caf\xC3\xA9.txt"), [](RawEntry& e) { e.flags = 0x800; })}),
         "name converted to code page 1252"},
    };
    for (const auto& c : cases) {
        ZipArchive parsed;
        ArchiveReview review = Review(c.zip.bytes, &parsed);
        EXPECT_TRUE(review.Accepted()) << c.why << ":\n" << AllProblems(review);
        EXPECT_TRUE(review.NeedsRewrite()) << c.why;
        std::string fixes;
        for (const std::string& f : review.fixes) fixes += f + "\n";
        for (const EntryReview& e : review.entries)
            for (const std::string& f : e.fixes) fixes += f + "\n";
        EXPECT_NE(fixes.find(c.fix), std::string::npos) << c.why << ":\n" << fixes;

        // Appended as it is, the same archive is what the stub would mis-handle,
        // but for data descriptors, which it reads.
        ArchiveReview asIs = Review(c.zip.bytes, &parsed, Reading::AsIs);
        EXPECT_EQ(asIs.Accepted(), std::string(c.why) == "data descriptors") << c.why;
    }
}

// The stub creates the folder of a folder entry: such entries stay as they are.
TEST(SfxbuildArchive, EmptyFolderEntriesNeedNoMending) {
    RawZip zip = BuildRawZip({Entry("dir/", ""), Entry("dir/a.txt"), Entry("empty/", "")});
    ZipArchive parsed;
    for (Reading reading : {Reading::ToBuild, Reading::AsIs}) {
        ArchiveReview review = Review(zip.bytes, &parsed, reading);
        EXPECT_TRUE(review.Accepted()) << AllProblems(review);
        EXPECT_FALSE(review.NeedsRewrite());
        EXPECT_EQ(review.entries.size(), 3u);
    }
}

TEST(SfxbuildArchive, NamesAreReadAsTheirWritersMeantThem) {
    auto named = [](std::string name, uint16_t flags, std::string extra = "") {
        RawEntry e = Entry(std::move(name));
        e.flags = flags;
        e.centralExtra = std::move(extra);
        return BuildRawZip({e}).bytes;
    };
    std::string cp437Name = "r\x82sum\x82.txt";  // résumé in the format's default code page
    std::string unicodePath = std::string("\x75\x70", 2) + std::string(1, static_cast<char>(5 + 9)) +
                              std::string(1, '\0') + "\x01" + std::string(4, '\0') + "\xC3\xBC" "ber.txt";
    Put32At(unicodePath, 5, Crc32Of("\xFC" "ber.txt"));
    const struct {
        std::string bytes;
        std::string display;   // UTF-8
        std::string stubName;  // code page 1252
    } cases[] = {
        {named("caf\xC3\xA9.txt", 0x800), "caf\xC3\xA9.txt", "caf\xE9.txt"},  // flagged UTF-8
        {named("caf\xC3\xA9.txt", 0), "caf\xC3\xA9.txt", "caf\xE9.txt"},      // UTF-8 without the flag
        {named(cp437Name, 0), "r\xC3\xA9sum\xC3\xA9.txt", "r\xE9sum\xE9.txt"},  // not UTF-8: code page 437
        // Latin-1 bytes: read as code page 437 they would be "ⁿber.txt", but the
        // Unicode Path field, whose CRC matches the header name, says "über.txt".
        {named("\xFC" "ber.txt", 0, unicodePath), "\xC3\xBC" "ber.txt", "\xFC" "ber.txt"},
    };
    for (const auto& c : cases) {
        ZipArchive zip;
        ArchiveReview review = Review(c.bytes, &zip);
        ASSERT_EQ(review.entries.size(), 1u);
        EXPECT_EQ(review.entries[0].display, c.display);
        EXPECT_EQ(review.entries[0].stubName, c.stubName);
    }
}

// In a double-byte code page: a program's names are shown as UTF-8, a name
// whose trail byte the stub takes for '\\' is refused as it stands, and a
// UTF-8 name of a ZIP that would become one is refused before it is written.
TEST(SfxbuildArchive, DoubleByteNamesAsTheStubReadsThem) {
    const struct {
        std::string name;
        uint16_t flags;
        Reading reading;
        std::string display;
        std::string stubName;
        std::string problem;  // empty: none
    } cases[] = {
        {"\x93\xFA\x96{.txt", 0, Reading::AsIs, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\x93\xFA\x96{.txt", ""},  // 日本
        {"\x95\\.txt", 0, Reading::AsIs, "\xE8\xA1\xA8.txt", "\x95\\.txt", "takes 0x5C for '\\'"},     // 表
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 0x800, Reading::ToBuild, "\xE6\x97\xA5\xE6\x9C\xAC.txt",
         "\x93\xFA\x96{.txt", ""},
        {"\xE8\xA1\xA8.txt", 0x800, Reading::ToBuild, "\xE8\xA1\xA8.txt", "\xE8\xA1\xA8.txt",
         "the name holds U+8868"},
    };
    for (const auto& c : cases) {
        RawEntry e = Entry(c.name);
        e.flags = c.flags;
        ZipArchive zip;
        ArchiveReview review = Review(BuildRawZip({e}).bytes, &zip, c.reading, 932);
        ASSERT_EQ(review.entries.size(), 1u);
        EXPECT_EQ(review.entries[0].display, c.display);
        EXPECT_EQ(review.entries[0].stubName, c.stubName);
        std::string problems = AllProblems(review);
        if (c.problem.empty()) EXPECT_EQ(problems, "");
        else EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    }
}

TEST(SfxbuildArchive, WalkFollowsTheLocalHeadersLikeTheStub) {
    RawZip zip = BuildRawZip({Entry("a"), Entry("bb"), Entry("ccc")});
    std::vector<uint64_t> expected(zip.localOffsets.begin(), zip.localOffsets.end());
    EXPECT_EQ(WalkLikeStub(Span(zip.bytes), StubImageSize).headers, expected);
    // The stub also takes 0,0,0,0x50 for a header signature.
    Put32At(zip.bytes, zip.localOffsets[1], 0x50000000);
    EXPECT_EQ(WalkLikeStub(Span(zip.bytes), StubImageSize).headers, expected);
    ZipArchive parsed;
    EXPECT_NE(AllProblems(Review(zip.bytes, &parsed, Reading::AsIs)).find("bb: no local header"), std::string::npos);
}

// True when every entry's data, where its local header says it lies and as
// long as the central directory says, gives the directory's CRC and size.
bool DataIntact(const ZipArchive& zip, const std::string& bytes) {
    for (const CentralEntry& e : zip.entries) {
        if (!e.local || e.local->dataPosition + e.compressedSize > bytes.size()) return false;
        Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(e.local->dataPosition),
                   bytes.begin() + static_cast<std::ptrdiff_t>(e.local->dataPosition + e.compressedSize));
        std::optional<Bytes> out = e.method == 8 ? ZlibInflate(data) : std::optional<Bytes>(data);
        if (!out || out->size() != e.uncompressedSize || Crc32Of(*out) != e.crc32) return false;
    }
    return true;
}

// Damaged archives (bytes overwritten at random, or cut short) are read,
// judged and, where accepted, rewritten without reading outside the input
// (the sanitizers watch) and never yield a rewrite the stub would mishandle:
// every rewrite of intact data passes.
TEST(SfxbuildArchive, SurvivesDamagedArchives) {
    RawEntry described{.name = "dir/b.txt", .data = "bravo bravo bravo bravo", .descriptor = true};
    RawEntry folder{.name = "dir/", .data = "", .method = 0};
    RawZip zip = BuildRawZip({RawEntry{.name = "a.txt", .data = std::string(300, 'a')}, folder, described},
                             "prefix");
    std::mt19937 random(1234);
    ScratchDir scratch;
    int rewritten = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = zip.bytes;
        int damage = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < damage; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        ZipArchive parsed;
        std::string error;
        if (!ReadZip(Span(bytes), &parsed, &error)) continue;
        ArchiveReview review = ReviewArchive(parsed, Span(bytes), *FindCodePage(1252), Reading::ToBuild);
        if (!review.Accepted() || !review.NeedsRewrite()) continue;
        ProgramFile file;
        ASSERT_TRUE(file.Open((scratch / "out.zip").string(), true, &error)) << error;
        ASSERT_TRUE(AppendArchive(parsed, review, Span(bytes), file, &error)) << error;
        std::vector<uint8_t> out;
        ASSERT_TRUE(file.ReadBack(0, file.Position(), &out, &error));
        ZipArchive again;
        ASSERT_TRUE(ReadZip(out, &again, &error)) << error;
        ArchiveReview check = ReviewArchive(again, out, *FindCodePage(1252), Reading::AsIs);
        // Damaged data stays damaged: the stub's CRC check is then right to fail it.
        if (DataIntact(parsed, bytes)) EXPECT_TRUE(check.Accepted()) << "round " << round << ":\n" << AllProblems(check);
        ++rewritten;
    }
    EXPECT_GT(rewritten, 100) << "enough damaged archives were still accepted to exercise the rewrite";
}
