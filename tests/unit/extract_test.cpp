#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <functional>
#include <iostream>
#include <tuple>

#include "archive/archive_input.h"
#include "archive/extract.h"
#include "case_table.h"
#include "extraction_fixture.h"
#include "format/config_fields.h"
#include "format/entry_names.h"
#include "startup/program_flow.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

namespace {

using Entries = std::vector<HandEntry>;

HandEntry Stored(const std::string& name, const Bytes& data) { return HandEntry{name, data}; }

HandEntry Deflated(const std::string& name, const Bytes& data) {
    HandEntry e{name, data};
    e.method = 8;
    return e;
}

// Where `needle` first occurs in `bytes` at or after `from`; bytes.size() if nowhere.
size_t FindBytes(const Bytes& bytes, const Bytes& needle, size_t from = 0) {
    auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), needle.begin(), needle.end());
    return static_cast<size_t>(at - bytes.begin());
}

uint32_t Get32At(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32At(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Position of the central header of entry `index` (from 0) of a HandArchive.
size_t CentralHeaderOf(const Bytes& archive, size_t index) {
    size_t at = Get32At(archive, archive.size() - 22 + 16);
    for (; index > 0; --index) at += 46 + (archive[at + 28] | archive[at + 29] << 8);
    return at;
}

// Three small files at the top level: nothing that keeps Start and About off.
Entries FlatEntries() {
    return {Stored("first.txt", TextBytes(300, 11)), Deflated("second.txt", TextBytes(5000, 12)),
            Stored("third.bin", RandomBytes(777, 13))};
}

Tree TreeOf(const Entries& entries) {
    Tree tree;
    for (const HandEntry& e : entries) tree.push_back({e.name, e.data});
    return Sorted(tree);
}

bool HasResultText(const std::string& banner) { return banner.find("CRC validation") != std::string::npos; }

// --- Archives from real writers ------------------------------------------------

// An archive writer of the cases below: a name for the test and the archive
// it makes of a tree.
struct Writer {
    const char* name;
    Bytes (*make)(const Tree& tree);
};
std::string WriterName(const ::testing::TestParamInfo<Writer>& info) { return info.param.name; }

class RealWriterTest : public ExtractionTest, public ::testing::WithParamInterface<Writer> {};

TEST_P(RealWriterTest, ArchivesExtractByteForByte) {
    const Tree tree = SampleTree();
    Bytes archive = GetParam().make(tree);
    ASSERT_FALSE(archive.empty());
    Extract(archive);
    EXPECT_EQ(Out(), Sorted(tree));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
    EXPECT_EQ(Banner(), ResultPassedText);
    EXPECT_TRUE(NamesHaveFolders);
    EXPECT_FALSE(StartAndAboutEnabled());  // names with folders keep them off
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RealWriterTest,
    ::testing::Values(
        Writer{"zip_stored_extra_fields", [](const Tree& t) { return InfoZipArchive(t, "-r -0"); }},
        Writer{"zip_9_deflated_extra_fields", [](const Tree& t) { return InfoZipArchive(t, "-r -9"); }},
        Writer{"zip_1_deflated_no_extra_fields", [](const Tree& t) { return InfoZipArchive(t, "-r -1 -X"); }},
        Writer{"python_zipfile_stored", [](const Tree& t) { return PythonZipArchive(t, false); }},
        Writer{"python_zipfile_deflated", [](const Tree& t) { return PythonZipArchive(t, true); }},
        Writer{"libzip_stored", [](const Tree& t) { return LibZipArchive(t, false); }},
        Writer{"libzip_deflated", [](const Tree& t) { return LibZipArchive(t, true); }}),
    WriterName);

TEST_F(ExtractionTest, BsdTarStoredArchivesGiveTheirCrcInDataDescriptors) {
    // bsdtar names everything "./...", and "./" itself is a folder entry.
    Tree tree;
    for (const TreeFile& f : SampleTree())
        if (f.name != "empty.dat") tree.push_back(f);  // an empty file would have no sizes in its header
    Bytes archive = BsdTarArchive(tree, false);
    ASSERT_FALSE(archive.empty());
    Extract(archive);
    EXPECT_EQ(Out(), Sorted(tree));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
    EXPECT_EQ(Banner(), ResultPassedText);
}

// Streaming writers leave the sizes of (some) entries to a descriptor behind
// the data; appended as they are, their archives extract whole. A flipped data
// byte, a descriptor with a wrong CRC or a cut-off file never pass.
struct StreamingWriter {
    const char* why;
    Bytes (*make)(const Tree& tree);
};
const StreamingWriter StreamingWriters[] = {
    {"zip writing to a pipe", [](const Tree& t) { return InfoZipStreamed(t); }},
    {"bsdtar deflated", [](const Tree& t) { return BsdTarArchive(t, true); }},
    {"bsdtar stored", [](const Tree& t) { return BsdTarArchive(t, false); }},
    {"python zipfile on a pipe, deflated", [](const Tree& t) { return PythonZipStreamed(t, true); }},
    {"python zipfile on a pipe, stored", [](const Tree& t) { return PythonZipStreamed(t, false); }},
    {"jar", [](const Tree& t) { return JarArchive(t); }},
};

// Damage done to docs/manual.txt, whose data starts at `data` and whose
// descriptor at `descriptor`; no `apply` leaves the archive whole.
struct Damage {
    const char* why;
    void (*apply)(Bytes& archive, size_t data, size_t descriptor);
};
const Damage Damages[] = {
    {"whole", nullptr},
    {"a flipped data byte", [](Bytes& a, size_t data, size_t) { a[data + 700] ^= 0x10; }},
    {"a descriptor with a wrong CRC", [](Bytes& a, size_t, size_t descriptor) { a[descriptor + 4] ^= 1; }},
    {"cut off inside the data", [](Bytes& a, size_t data, size_t) { a.resize(data + 900); }},
};

class StreamingWriterTest : public ExtractionTest,
                            public ::testing::WithParamInterface<std::tuple<StreamingWriter, Damage>> {};

TEST_P(StreamingWriterTest, ArchivesExtractWholeAndDamageNeverPasses) {
    const auto& [writer, damage] = GetParam();
    const Tree tree = {{"a.txt", TextBytes(4000, 1)},
                       {"docs/", {}},
                       {"docs/empty.dat", {}},
                       {"docs/manual.txt", TextBytes(70000, 2)},
                       {"docs/noise.bin", RandomBytes(40000, 3)}};
    Bytes archive = writer.make(tree);
    ASSERT_FALSE(archive.empty());
    const size_t data = DataOf(archive, "docs/manual.txt");
    const size_t descriptor = FindBytes(archive, {'P', 'K', 7, 8}, data);
    ASSERT_NE(descriptor, archive.size());
    if (damage.apply) {
        damage.apply(archive, data, descriptor);
        Extract(archive);
        EXPECT_NE(Result(), ResultPassedText);
        EXPECT_NE(Banner(), ResultPassedText);
        return;
    }
    Extract(archive);
    EXPECT_EQ(Out(), Sorted(tree));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
}

INSTANTIATE_TEST_SUITE_P(Writers, StreamingWriterTest,
                         ::testing::Combine(::testing::ValuesIn(StreamingWriters), ::testing::ValuesIn(Damages)),
                         [](const auto& info) {
                             return CaseName(std::string(std::get<0>(info.param).why) + " " +
                                             std::get<1>(info.param).why);
                         });

// bsdtar of "." names everything "./..."; on a freshly formatted drive the
// destination is its empty root, which must count as there, "e:\." with it.
TEST_F(ExtractionTest, DotNamesExtractIntoAnEmptyDriveRoot) {
    const Tree tree = {{"a.txt", TextBytes(3000, 1)}, {"sub/", {}}, {"sub/b.txt", TextBytes(20, 2)}};
    const Bytes archive = BsdTarArchive(tree, true);
    ASSERT_FALSE(archive.empty());
    const fs::path drive = root_.string() + "-e";
    fs::create_directories(drive);
    fakewin::MapDrive('E', drive.string());
    Extract(archive, "e:\\");
    EXPECT_EQ(ReadFolderTree(drive), Sorted(tree));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
    fs::remove_all(drive);
}

TEST_F(ExtractionTest, FlatArchiveGivesStartAndAboutBack) {
    Entries entries = FlatEntries();
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), ResultPassedText);
    EXPECT_EQ(Banner(), ResultPassedText);
    EXPECT_FALSE(NamesHaveFolders);
    EXPECT_TRUE(StartAndAboutEnabled());
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// Small Deflate entries (a few bytes each: one fixed block, as zlib writes
// them) share the fixed codes within a run: the heap is asked as often for
// forty of them as for one, where building the codes for each entry asked it
// a hundred times more per entry.
TEST_F(ExtractionTest, SmallDeflateEntriesBuildTheFixedCodesOncePerRun) {
    auto heapCallsFor = [this](int count) {
        Entries entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(Deflated("f" + std::to_string(i) + ".txt", Bytes{'a', 'b', static_cast<uint8_t>('0' + i)}));
        int before = fakewin::HeapAllocCount();
        Extract(HandArchive(entries));
        EXPECT_EQ(Result(), ResultPassedText) << count;
        EXPECT_EQ(Sorted(Pick(Out(), {"f0.txt"})), TreeOf({entries[0]}));
        return fakewin::HeapAllocCount() - before;
    };
    int one = heapCallsFor(1);
    EXPECT_GT(one, 0);
    EXPECT_EQ(heapCallsFor(40), one);
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// Places in an archive of FlatEntries where a seek may land.
enum class Place { FirstHeader, SecondHeader, SecondData };

struct Seeks {
    const char* why;
    std::function<void(Entries&)> shape;
    std::vector<Place> targets;  // the seeks made, in order
};
using SeekTest = CaseTest<ExtractionTest, Seeks>;

// The file pointer is followed through every read, so a seek is made only
// where the next thing to read is not where the last read ended.
TEST_P(SeekTest, OnlyAJumpCostsASeek) {
    Entries entries = FlatEntries();
    GetParam().shape(entries);
    Bytes archive = HandArchive(entries);
    size_t second = FindBytes(archive, {'P', 'K', 3, 4}, 1);
    size_t before = fakewin::FileCalls().size();
    Extract(archive);
    const size_t offsets[] = {0, second, second + 30 + entries[1].name.size() + entries[1].extra.size()};
    std::vector<uint32_t> want;
    for (Place place : GetParam().targets)
        want.push_back(static_cast<uint32_t>(ArchiveOffset + offsets[static_cast<int>(place)]));
    std::vector<uint32_t> made;
    for (size_t i = before; i < fakewin::FileCalls().size(); ++i)
        if (fakewin::FileCalls()[i].call == "SetFilePointer") made.push_back(fakewin::FileCalls()[i].done);
    EXPECT_EQ(made, want);
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), ResultPassedText);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SeekTest, ::testing::Values(
    Seeks{"entries one after another", [](Entries&) {}, {Place::FirstHeader}},
    Seeks{"an extra field before the data", [](Entries& e) { e[1].extra = {0x99, 0x99, 0, 0}; },
          {Place::FirstHeader, Place::SecondData}},
    // the descriptor is read with room for its longest form: the next header lies behind
    Seeks{"a data descriptor", [](Entries& e) {
              e[0].flags = 8;
              e[0].descriptor = HandEntry::Descriptor::Plain;
          }, {Place::FirstHeader, Place::SecondHeader}}),
    ByWhy());

TEST_F(ExtractionTest, QuietRunSetsNoResultText) {
    Entries entries = FlatEntries();
    OpenProgram(HandArchive(entries));
    DialogBoxParamA(nullptr, "MainDialog", nullptr, [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_INITDIALOG) return FALSE;
        ExtractArchive(dialog, true);
        EndDialog(dialog, 0);
        return FALSE;
    }, 0);
    CloseProgram();
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), "");
    EXPECT_FALSE(HasResultText(Banner()));
    EXPECT_TRUE(StartAndAboutEnabled());
}

// --- Where the walk ends -----------------------------------------------------------

struct WalkEnd {
    const char* why;
    bool withEntries;  // FlatEntries, or none
    bool bare;         // no central directory
    Bytes tail;        // behind everything
    bool passes;
};
using WalkEndTest = CaseTest<ExtractionTest, WalkEnd>;

TEST_P(WalkEndTest, WalkPassesOnlyAtTheArchivesRealEnd) {
    const WalkEnd& c = GetParam();
    const Entries entries = c.withEntries ? FlatEntries() : Entries{};
    const std::string damaged = "Archive error..|Damaged archive: no file header where one should be.";
    Extract(HandArchive(entries, c.bare, c.tail));
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Boxes(), c.passes ? std::vector<std::string>{} : std::vector<std::string>{damaged});
    EXPECT_EQ(Result(), c.passes ? ResultPassedText : "");
    EXPECT_EQ(HasResultText(Banner()), c.passes);
}

INSTANTIATE_TEST_SUITE_P(Ends, WalkEndTest, ::testing::Values(
    WalkEnd{"central directory follows", true, false, {}, true},
    WalkEnd{"end of the file follows (no directory)", true, true, {}, true},
    WalkEnd{"only an end record", false, false, {}, true},
    WalkEnd{"text where a header should be", true, true, Bytes(40, 'x'), false},
    WalkEnd{"a few stray bytes at the end", true, true, {0x50, 0x4B, 0x05}, false},
    WalkEnd{"zero bytes where a header should be", true, true, Bytes(30, 0), false}), ByWhy());

TEST_F(ExtractionTest, SizeThatStopsShortOfTheDataLeadsIntoIt) {
    Entries entries = FlatEntries();
    entries[0].compressedSize = static_cast<uint32_t>(entries[0].data.size() - 7);
    Extract(HandArchive(entries));
    const Bytes& data = entries[0].data;
    EXPECT_EQ(Out(), (Tree{{"first.txt", Bytes(data.begin(), data.end() - 7)}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Damaged archive: no file header where one should be."});
    EXPECT_EQ(Result(), "");
}

TEST_F(ExtractionTest, DataCutShortFailsTheCheck) {
    const Bytes big = RandomBytes(5000, 7);
    Bytes archive = HandArchive({Stored("whole.txt", TextBytes(100, 1)), Stored("cut.bin", big)}, true);
    archive.resize(archive.size() - 2000);
    Extract(archive);
    Tree expected = {{"cut.bin", Bytes(big.begin(), big.end() - 2000)}, {"whole.txt", TextBytes(100, 1)}};
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultFailedText);
    EXPECT_EQ(Banner(), ResultFailedText);
}

class SizePastTheEndTest : public ExtractionTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SizePastTheEndTest, NeverPasses) {
    // Read as a signed count the first two are negative: nothing is copied,
    // the empty data's CRC 0 matches, and still the entry cannot have passed.
    // The last one copies what is left of the file.
    const uint32_t size = GetParam();
    HandEntry e = Stored("liar.bin", {});
    e.compressedSize = size;
    e.crc = 0;
    Bytes archive = HandArchive({Stored("ok.txt", TextBytes(50, 3)), e});
    size_t liarData = 30 + 6 + 50 + 30 + 8;
    Bytes rest = size < 0x80000000u ? Bytes(archive.begin() + liarData, archive.end()) : Bytes{};
    Extract(archive);
    EXPECT_EQ(Out(), (Tree{{"liar.bin", rest}, {"ok.txt", TextBytes(50, 3)}}));
    EXPECT_EQ(Result(), ResultFailedText);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizePastTheEndTest, ::testing::Values(0xFFFFFFF0u, 0x80000000u, 0x7FFFFFF0u),
                         [](const auto& info) { return "size_" + std::to_string(info.param); });

struct Mismatch {
    const char* why;
    int wrong;  // which entry lies about its CRC (0, 2) or its size (1)
};
using MismatchTest = CaseTest<ExtractionTest, Mismatch>;

TEST_P(MismatchTest, CrcOrSizeMismatchStillExtractsEveryEntry) {
    const int wrong = GetParam().wrong;
    Entries entries = FlatEntries();
    if (wrong == 1)
        entries[1].size = static_cast<uint32_t>(entries[1].data.size() - 1);
    else
        entries[wrong].crc = Crc32Of(entries[wrong].data) ^ 1;
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), ResultFailedText);
    EXPECT_EQ(Banner(), ResultFailedText);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lies, MismatchTest,
                         ::testing::Values(Mismatch{"first entry's CRC", 0}, Mismatch{"second entry's size", 1},
                                           Mismatch{"third entry's CRC", 2}),
                         ByWhy());

// --- Entry names -------------------------------------------------------------------

// An entry name the run stops at, between first.txt and last.txt, and the
// message box it gives.
struct StopName {
    const char* why;
    std::string name;
    std::string box;
};
using StopNameTest = CaseTest<ExtractionTest, StopName>;

TEST_P(StopNameTest, RunStopsBeforeAnythingOfTheEntryIsWritten) {
    Extract(HandArchive({Stored("first.txt", {'1'}), Stored(GetParam().name, {'!'}), Stored("last.txt", {'3'})}));
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{GetParam().box});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    EXPECT_FALSE(HasResultText(Banner()));
}

// The stub's message names the entry, its caption gives the reason (the
// building tool gives the same).
StopName Unsafe(const char* why, const std::string& name, const char* reason) {
    return {why, name, std::string(reason) + "|Unsafe file name: " + name};
}
constexpr const char* Parent = "'..' in name";
constexpr const char* Rooted = "Absolute name";
constexpr const char* Colon = "Colon in name";
constexpr const char* Device = "Device name";
constexpr const char* Reserved = "Reserved character in name";
constexpr const char* DotOrBlank = "Name part ends in dot or blank";
INSTANTIATE_TEST_SUITE_P(Unsafe, StopNameTest, ::testing::Values(
    Unsafe("parent", "..", Parent),
    Unsafe("parent then file", "../evil.txt", Parent),
    Unsafe("parent then file by backslash", "..\\evil.txt", Parent),
    Unsafe("parent last", "a\\..", Parent),
    Unsafe("out by two parents", "a/../../x", Parent),
    Unsafe("out by three parents", "sub/../../../x.txt", Parent),
    Unsafe("root by backslash", "\\boot.ini", Rooted),
    Unsafe("root by slash", "/etc/passwd", Rooted),
    Unsafe("network share", "\\\\server\\share\\x", Rooted),
    Unsafe("drive and root", "c:\\x", Colon),
    Unsafe("drive relative", "c:x", Colon),
    Unsafe("other drive by slash", "d:/x", Colon),
    Unsafe("stream of a file", "x.txt:stream", Colon),
    Unsafe("colon in a folder", "a/b:c/d", Colon),
    // devices: the data would go to a port or nowhere
    Unsafe("console", "con", Device),
    Unsafe("null device with extension in a folder", "docs/NUL.txt", Device),
    Unsafe("serial port with extension", "Com1.log", Device),
    Unsafe("printer port", "lpt2", Device),
    // what Windows refuses, or changes so that the file lands elsewhere
    Unsafe("vertical bar", "k|l", Reserved),
    Unsafe("quotation mark in a folder", "a\"b/c", Reserved),
    Unsafe("less-than", "<x", Reserved),
    Unsafe("greater-than", "x>", Reserved),
    Unsafe("question mark", "what?.txt", Reserved),
    Unsafe("asterisk", "*.txt", Reserved),
    Unsafe("control character", "bell\x07.txt", Reserved),
    Unsafe("tab", "a\tb", Reserved),
    Unsafe("trailing dot", "x.", DotOrBlank),
    Unsafe("trailing blank", "x ", DotOrBlank),
    Unsafe("folder with a trailing dot", "a./b", DotOrBlank),
    Unsafe("parent with a blank", ".. /x", DotOrBlank),
    Unsafe("parent with a blank last", "a/.. ", DotOrBlank),
    Unsafe("the folder itself", "a/.", DotOrBlank),
    Unsafe("component over 255 bytes", std::string(256, 'n'), "Name part over 255 bytes")), ByWhy());

INSTANTIATE_TEST_SUITE_P(Empty, StopNameTest, ::testing::Values(
    StopName{"no bytes", std::string(), "Archive error..|Error retreiving filename."},
    StopName{"NUL first", std::string("\0abc", 4), "Archive error..|Error retreiving filename."}), ByWhy());

// EntryNameLimit (256) characters fill the name buffer: the longest name
// that fits a Windows path (259 characters) at all, behind a drive's root.
std::string NameThatFits() {
    return std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(54, 'z');
}

TEST_F(ExtractionTest, NameThatFillsTheBufferIsExtractedAtADriveRoot) {
    const std::string fits = NameThatFits();
    ASSERT_EQ(fits.size(), EntryNameLimit);
    Extract(HandArchive({Stored(fits, {'1'})}), "c:\\");
    EXPECT_EQ(ReadHostFile(root_ / fits), Bytes{'1'});
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
}

// Deeper, its path is longer than Windows takes: the create fails as it
// would there.
TEST_F(ExtractionTest, NameThatFitsOnlyAtARootFailsDeeper) {
    Extract(HandArchive({Stored(NameThatFits(), {'1'})}), "c:\\o");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to extract...|Cannot Write, Disk Full?"});
    EXPECT_EQ(Result(), "");
}

StopName TooLong(const char* why, size_t length) {
    return {why, NameThatFits() + std::string(length - EntryNameLimit, 'w'),
            "Archive error..|File name too long: " + NameThatFits()};
}
INSTANTIATE_TEST_SUITE_P(TooLong, StopNameTest,
                         ::testing::Values(TooLong("257 bytes", 257), TooLong("258 bytes", 258),
                                           TooLong("5000 bytes", 5000), TooLong("65535 bytes", 65535)),
                         ByWhy());

TEST_F(ExtractionTest, OddButSafeNamesLandInsideTheDestination) {
    const struct { std::string name; std::string lands; } cases[] = {
        {"....x\\y", "....x/y"},
        {"a..b/c..d", "a..b/c..d"},
        {" lead/ x", " lead/ x"},  // leading blanks stay
        {"..x/y", "..x/y"},
        {"back\\slash\\name.txt", "back/slash/name.txt"},
        {"mixed/sep\\name.txt", "mixed/sep/name.txt"},
        {std::string("cut.txt\0/../../evil", 19), "cut.txt"},  // used up to the NUL
    };
    Entries entries;
    Tree expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        entries.push_back(Stored(cases[i].name, TextBytes(10 + i, static_cast<uint32_t>(i))));
        expected.push_back({cases[i].lands, TextBytes(10 + i, static_cast<uint32_t>(i))});
    }
    Extract(HandArchive(entries));
    Tree files;
    for (const TreeFile& f : Out())
        if (f.name.back() != '/') files.push_back(f);
    EXPECT_EQ(files, Sorted(expected));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
}

TEST_F(ExtractionTest, NameWithANulStillCountsItsFullLength) {
    // The data and the next header lie behind all NameLength bytes.
    Entries entries = {Stored(std::string("ok.txt\0hidden tail", 18), TextBytes(40, 1)),
                       Stored("next.txt", TextBytes(60, 2))};
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), (Tree{{"next.txt", TextBytes(60, 2)}, {"ok.txt", TextBytes(40, 1)}}));
    EXPECT_EQ(Result(), ResultPassedText);
}

// A name read that brings fewer bytes than its length (the file ends, or a
// read falls short) is damage: never a file under part of the name.
struct CutName {
    const char* why;
    bool fileEnds;  // the file ends inside the name; else a read falls short
};
using CutNameTest = CaseTest<ExtractionTest, CutName>;

TEST_P(CutNameTest, NameCutShortIsADamagedArchive) {
    const Bytes whole = HandArchive({Stored("first.txt", {'1'}), Stored("readme.txt", {'2'})}, true);
    const size_t name = 30 + 9 + 1 + 30;  // second header's name
    OpenProgram(GetParam().fileEnds ? Bytes(whole.begin(), whole.begin() + name + 1) : whole);
    // Reads: first header, its name and data, second header, then the name.
    if (!GetParam().fileEnds) fakewin::InjectFault({fakewin::Fault::ShortRead, "pack.exe", 4, 1, 1});
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Damaged archive: an entry name is cut short."});
    EXPECT_EQ(Result(), "");
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutNameTest,
                         ::testing::Values(CutName{"the file ends inside the name", true},
                                           CutName{"the read falls short", false}),
                         ByWhy());

// --- Entries of every kind ----------------------------------------------------------

TEST_F(ExtractionTest, FolderEntriesMakeFoldersAndPass) {
    fs::create_directories(Host("c:\\out\\existing"));
    Entries entries = {Stored("made/", {}), Stored("made\\inner\\", {}), Stored("made/inner/file.txt", {'f'}),
                       Stored("existing/", {}), Stored("top.txt", {'t'})};
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), (Tree{{"existing/", {}},
                           {"made/", {}},
                           {"made/inner/", {}},
                           {"made/inner/file.txt", {'f'}},
                           {"top.txt", {'t'}}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
}

TEST_F(ExtractionTest, HeaderWithTheOtherSignatureIsTakenAsItLies) {
    Entries entries = FlatEntries();
    entries[1].signature = 0x50000000;  // the bytes 0, 0, 0, 0x50
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), ResultPassedText);
}

TEST_F(ExtractionTest, EncryptedEntriesAreCopiedUndecipheredAndFail) {
    const Bytes stored = RandomBytes(40, 9);  // a 12-byte encryption header and 28 bytes
    HandEntry sealed = Stored("sealed.bin", stored);
    sealed.flags = 1;
    HandEntry tiny = Stored("tiny.bin", {1, 2, 3, 4, 5});
    tiny.flags = 1;  // fewer bytes than the encryption header: nothing is read
    HandEntry huge = Stored("huge.bin", {});
    huge.flags = 1;
    huge.compressedSize = 0x80000005;  // 12 less wraps to a huge count: the rest of the file is copied
    Bytes archive = HandArchive({sealed, tiny, Stored("after.txt", {'a'}), huge});
    std::string text(archive.begin(), archive.end());
    Bytes rest(archive.begin() + static_cast<long>(text.find("huge.bin") + 8), archive.end());
    Extract(archive);
    EXPECT_EQ(Out(), (Tree{{"after.txt", {'a'}},
                           {"huge.bin", rest},
                           {"sealed.bin", Bytes(stored.begin(), stored.end() - 12)},
                           {"tiny.bin", {}}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultFailedText);
}

TEST_F(ExtractionTest, UnknownMethodLeavesAnEmptyFileAndEndsTheRun) {
    HandEntry imploded = Stored("imploded.dat", TextBytes(100, 1));
    imploded.method = 6;
    Extract(HandArchive({Stored("first.txt", {'1'}), imploded, Stored("last.txt", {'3'})}));
    EXPECT_EQ(Out(), (Tree{{"first.txt", {'1'}}, {"imploded.dat", {}}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to extract...|Unsupported compression method"});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

TEST_F(ExtractionTest, ErrorAfterANameWithFoldersKeepsStartAndAboutOff) {
    HandEntry imploded = Stored("imploded.dat", TextBytes(100, 1));
    imploded.method = 6;
    Extract(HandArchive({Stored("dir/first.txt", {'1'}), imploded}));
    EXPECT_EQ(Out(), (Tree{{"dir/", {}}, {"dir/first.txt", {'1'}}, {"imploded.dat", {}}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to extract...|Unsupported compression method"});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(NamesHaveFolders);
    EXPECT_FALSE(StartAndAboutEnabled());
}

// The entry whose sizes and CRC the descriptor cases move about.
const Bytes& DescribedData() {
    static const Bytes data = TextBytes(3000, 4);
    return data;
}

struct DescriptorCase {
    const char* why;
    uint16_t method;
    HandEntry::Descriptor descriptor;
    uint32_t headerCrc, descriptorCrc, headerSize;
    bool passes;
};
using DataDescriptorTest = CaseTest<ExtractionTest, DescriptorCase>;

TEST_P(DataDescriptorTest, DataDescriptorsAreSkippedAndSupplyTheCrc) {
    const DescriptorCase& c = GetParam();
    const Bytes& data = DescribedData();
    HandEntry e{"described.txt", data};
    e.method = c.method;
    e.flags = 8;
    e.descriptor = c.descriptor;
    e.crc = c.headerCrc;
    e.descriptorCrc = c.descriptorCrc;
    e.size = c.headerSize;
    Extract(HandArchive({e, Stored("after.txt", {'a'})}));
    EXPECT_EQ(Out(), (Tree{{"after.txt", {'a'}}, {"described.txt", data}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), c.passes ? ResultPassedText : ResultFailedText);
}

std::vector<DescriptorCase> DescriptorCases() {
    using D = HandEntry::Descriptor;
    const uint32_t crc = Crc32Of(DescribedData()), size = static_cast<uint32_t>(DescribedData().size());
    return {
        {"stored, signed descriptor, CRC only there", 0, D::Signed, 0, crc, size, true},
        {"deflated, plain descriptor, CRC only there", 8, D::Plain, 0, crc, size, true},
        {"size only there too", 8, D::Signed, 0, crc, 0, true},
        {"descriptor CRC disagrees with a right header CRC", 0, D::Signed, crc, 0x12345678, size, false},
        {"descriptor CRC wrong", 8, D::Signed, 0, crc ^ 0x80, size, false},
        {"header CRC wrong", 0, D::Plain, crc ^ 1, crc, size, false},
        {"header size wrong", 8, D::Plain, 0, crc, size + 1, false},
    };
}
INSTANTIATE_TEST_SUITE_P(Descriptors, DataDescriptorTest, ::testing::ValuesIn(DescriptorCases()), ByWhy());

// Headers that leave the sizes to the descriptor: the central directory gives
// them; without it Deflate data ends with its final block, while stored data
// is refused. Descriptor, directory and output must all agree.
enum DirectoryChange { Nothing, NoDirectory, ProgramOffsets, DirectoryCrc, DirectoryOffsetElsewhere };
struct LaterSizes {
    const char* why;
    bool deflated;
    bool empty;  // no data at all
    DirectoryChange change;
    HandEntry::Descriptor descriptor;
    bool descriptorCrcWrong;
    const char* result;  // nullptr: refused with its message after first.txt
};
using LaterSizesTest = CaseTest<ExtractionTest, LaterSizes>;

TEST_P(LaterSizesTest, SizesBehindTheDataComeFromTheDirectoryOrTheStreamsEnd) {
    const LaterSizes& c = GetParam();
    const Bytes data = c.empty ? Bytes{} : TextBytes(2000, 5);
    HandEntry entry = c.deflated ? Deflated("later.txt", data) : Stored("later.txt", data);
    entry.flags = 8;
    entry.crc = 0;
    entry.compressedSize = 0;
    entry.size = 0;
    entry.descriptor = c.descriptor;
    if (c.descriptorCrcWrong) entry.descriptorCrc = Crc32Of(data) ^ 4;
    Bytes archive = HandArchive({Stored("first.txt", {'1'}), entry, Stored("last.txt", {'3'})},
                                c.change == NoDirectory);
    if (c.change == ProgramOffsets)
        for (size_t i = 0; i < 3; ++i)
            Put32At(archive, CentralHeaderOf(archive, i) + 42, Get32At(archive, CentralHeaderOf(archive, i) + 42) + 31744);
    if (c.change == DirectoryCrc) Put32At(archive, CentralHeaderOf(archive, 1) + 16, Crc32Of(data) ^ 2);
    if (c.change == DirectoryOffsetElsewhere) Put32At(archive, CentralHeaderOf(archive, 1) + 42, 0);
    Extract(archive);
    if (!c.result) {
        EXPECT_EQ(Out(), (Tree{{"first.txt", {'1'}}}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{
                               "Unable to extract...|Unsupported archive: sizes are stored after the data"});
        EXPECT_EQ(Result(), "");
        return;
    }
    EXPECT_EQ(Out(), (Tree{{"first.txt", {'1'}}, {"last.txt", {'3'}}, {"later.txt", data}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), c.result);
}

constexpr HandEntry::Descriptor Signed = HandEntry::Descriptor::Signed, Plain = HandEntry::Descriptor::Plain;
INSTANTIATE_TEST_SUITE_P(Cases, LaterSizesTest, ::testing::Values(
    LaterSizes{"deflated, directory", true, false, Nothing, Signed, false, ResultPassedText},
    LaterSizes{"stored, directory", false, false, Nothing, Signed, false, ResultPassedText},
    LaterSizes{"really empty, directory", false, true, Nothing, Signed, false, ResultPassedText},
    LaterSizes{"offsets count from the program's first byte", true, false, ProgramOffsets, Plain, false,
               ResultPassedText},
    LaterSizes{"directory CRC disagrees", false, false, DirectoryCrc, Signed, false, ResultFailedText},
    LaterSizes{"descriptor CRC disagrees", false, false, Nothing, Signed, true, ResultFailedText},
    LaterSizes{"deflated, no directory", true, false, NoDirectory, Signed, false, ResultPassedText},
    LaterSizes{"deflated, no directory, plain descriptor", true, false, NoDirectory, Plain, false, ResultPassedText},
    LaterSizes{"deflated, no directory, descriptor CRC wrong", true, false, NoDirectory, Signed, true,
               ResultFailedText},
    LaterSizes{"directory names another header: the stream's end", true, false, DirectoryOffsetElsewhere, Signed,
               false, ResultPassedText},
    LaterSizes{"stored, no directory", false, false, NoDirectory, Signed, false, nullptr},
    LaterSizes{"stored, directory names another header", false, false, DirectoryOffsetElsewhere, Signed, false,
               nullptr}), ByWhy());

// Without a directory the decoder's end is all there is: a stream that never
// ends, or a descriptor that is not where the stream ends, never passes.
struct UnendedStream {
    const char* why;
    Bytes (*payload)(const Bytes& stream);  // what stands between the header and the descriptor
};
using UnendedStreamTest = CaseTest<ExtractionTest, UnendedStream>;

TEST_P(UnendedStreamTest, StreamThatDoesNotEndAtItsDescriptorFails) {
    HandEntry e = Deflated("later.txt", TextBytes(3000, 6));
    e.flags = 8;
    e.crc = e.compressedSize = e.size = 0;
    e.descriptor = HandEntry::Descriptor::Signed;
    e.payload = GetParam().payload(RawDeflate(e.data));
    Extract(HandArchive({e, Stored("last.txt", {'3'})}, true));
    EXPECT_NE(Result(), ResultPassedText);
    EXPECT_NE(Banner(), ResultPassedText);
}

INSTANTIATE_TEST_SUITE_P(Streams, UnendedStreamTest, ::testing::Values(
    UnendedStream{"no final block", [](const Bytes& s) { return Bytes(s.begin(), s.end() - 40); }},
    UnendedStream{"a byte between the stream and the descriptor",
                  [](const Bytes& s) {
                      Bytes p = s;
                      p.push_back(0);
                      return p;
                  }}), ByWhy());

// --- The file system in the way -------------------------------------------------------

TEST_F(ExtractionTest, ExistingFilesAreReplaced) {
    WriteHostFile(Host("c:\\out\\second.txt"), std::string(100000, '#'));
    Entries entries = FlatEntries();
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), TreeOf(entries));
    EXPECT_EQ(Result(), ResultPassedText);
}

TEST_F(ExtractionTest, ReadOnlyFileCannotBeReplaced) {
    WriteHostFile(Host("c:\\out\\second.txt"), "keep");
    fs::permissions(Host("c:\\out\\second.txt"), fs::perms::owner_read | fs::perms::group_read);
    Entries entries = FlatEntries();
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), (Tree{{"first.txt", entries[0].data}, {"second.txt", BytesOf("keep")}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to extract...|Cannot Write, Disk Full?"});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
}

// Another program changes the folder of the first entry while its data is
// written (drain 2 is the first entry's pump); the later entries in it must
// fare as if nothing had been remembered about it.
struct FolderChange {
    const char* why;
    void (*change)(const fs::path& out);  // out: host folder of c:\out
    bool blocked;                         // a file stands where the folder was
};
using FolderChangeTest = CaseTest<ExtractionTest, FolderChange>;

TEST_P(FolderChangeTest, FolderChangedBetweenEntriesGetsTheChecksOfAFreshOne) {
    const Entries entries = {Stored("a/b/1.txt", TextBytes(300, 1)), Deflated("a/b/2.txt", TextBytes(900, 2)),
                             Stored("a/b/3.txt", TextBytes(50, 3))};
    const Tree later = Sorted({{"a/", {}}, {"a/b/", {}}, {"a/b/2.txt", entries[1].data}, {"a/b/3.txt", entries[2].data}});
    const Tree blocked = {{"a/", {}}, {"a/b", BytesOf("in the way")}};
    const std::vector<std::string> refused = {"Unable to extract...|Cannot Write, Disk Full?"};
    const fs::path out = Host("c:\\out");
    fakewin::OnDrain([&](int drain) {
        if (drain == 2) GetParam().change(out);
    });
    Extract(HandArchive(entries));
    EXPECT_EQ(Out(), GetParam().blocked ? blocked : later);
    EXPECT_EQ(Boxes(), GetParam().blocked ? refused : std::vector<std::string>{});
    EXPECT_EQ(Result(), GetParam().blocked ? "" : ResultPassedText);
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, FolderChangeTest, ::testing::Values(
    FolderChange{"folder removed: made again", [](const fs::path& out) { fs::remove_all(out / "a" / "b"); }, false},
    FolderChange{"folder and its parent removed: both made again",
                 [](const fs::path& out) { fs::remove_all(out / "a"); }, false},
    FolderChange{"folder replaced by a file: the create fails",
                 [](const fs::path& out) {
                     fs::remove_all(out / "a" / "b");
                     WriteHostFile(out / "a" / "b", "in the way");
                 },
                 true}), ByWhy());

struct RefusedDestination {
    const char* why;
    std::string destination, folder;
};
using RefusedDestinationTest = CaseTest<ExtractionTest, RefusedDestination>;

TEST_P(RefusedDestinationTest, DestinationTheFolderCheckRefusesEndsTheRun) {
    Extract(HandArchive(FlatEntries()), GetParam().destination);
    EXPECT_EQ(DriveContents(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error Changing Dir|" + GetParam().folder});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    EXPECT_FALSE(HasResultText(Banner()));
}

INSTANTIATE_TEST_SUITE_P(Destinations, RefusedDestinationTest, ::testing::Values(
    RefusedDestination{"comma", "c:\\a,b", "c:\\a,b"},
    RefusedDestination{"question mark", "c:\\what?", "c:\\what?"},
    RefusedDestination{"bar below a good folder", "c:\\ok\\x|y", "c:\\ok\\x|y"}), ByWhy());

struct FileSystemFailure {
    const char* why;
    fakewin::FaultRule fault;
    Tree out;
    std::vector<std::string> boxes;
    std::string result;
};
using FileSystemFailureTest = CaseTest<ExtractionTest, FileSystemFailure>;

TEST_P(FileSystemFailureTest, FailuresOfTheFileSystemAreReported) {
    const FileSystemFailure& c = GetParam();
    fakewin::InjectFault(c.fault);
    Extract(HandArchive(FlatEntries()));
    EXPECT_EQ(Out(), c.out);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Result(), c.result);
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

std::vector<FileSystemFailure> FileSystemFailures() {
    using fakewin::Fault;
    const Tree all = TreeOf(FlatEntries());
    Tree shortWritten = all;
    shortWritten[1].data.resize(shortWritten[1].data.size() - 100);  // second.txt
    Tree shortStored = all;
    shortStored[0].data.resize(shortStored[0].data.size() - 100);  // first.txt
    return {
        {"file cannot be created", {Fault::CreateFile, "second.txt", 0, -1}, Pick(all, {"first.txt"}),
         {"Unable to extract...|Cannot Write, Disk Full?"}, ""},
        // A new file is made with CREATE_NEW first; any failure of that is
        // followed by CREATE_ALWAYS, which decides.
        {"only the first way of creating fails", {Fault::CreateFile, "second.txt"}, all, {}, ResultPassedText},
        // A failed close may be where lost data is reported: the run cannot pass.
        {"file cannot be closed", {Fault::CloseHandle, "first.txt"}, all,
         {"Error Closing...|c:\\out\\first.txt"}, ResultFailedText},
        {"short write of stored data", {Fault::ShortWrite, "first.txt", 0, 1, 100}, shortStored, {},
         ResultFailedText},
        {"short write of inflated data", {Fault::ShortWrite, "second.txt", 0, 1, 100}, shortWritten, {},
         ResultFailedText},
        {"failed write", {Fault::FailedWrite, "third.bin"},
         Sorted({all[0], all[1], {"third.bin", {}}}), {}, ResultFailedText},
    };
}
INSTANTIATE_TEST_SUITE_P(Faults, FileSystemFailureTest, ::testing::ValuesIn(FileSystemFailures()), ByWhy());

// The header says 800 bytes with the CRC of all 900 the stream decodes: a
// write short by 100 must not pass on the size.
TEST_F(ExtractionTest, ShortWriteNeverPassesWhateverTheHeaderSays) {
    HandEntry e = Deflated("liar.txt", TextBytes(900, 8));
    e.size = 800;
    fakewin::InjectFault({fakewin::Fault::ShortWrite, "liar.txt", 0, 1, 100});
    Extract(HandArchive({e}));
    EXPECT_EQ(Out(), (Tree{{"liar.txt", TextBytes(800, 8)}}));
    EXPECT_EQ(Result(), ResultFailedText);
}

TEST_F(ExtractionTest, FolderThatCannotBeCreatedEndsTheProcess) {
    Entries entries = {Stored("first.txt", {'1'}), Stored("sub/second.txt", {'2'})};
    EXPECT_EXIT(
        {
            fakewin::OnExit([](unsigned code) {
                for (const auto& box : fakewin::MessageBoxes()) std::cerr << "[" << box.caption << "|" << box.text << "]";
                std::cerr << " result '" << ResultMessage.Chars << "' exit " << code << std::endl;
            });
            fakewin::InjectFault({fakewin::Fault::CreateDirectory, "sub"});
            Extract(HandArchive(entries));
        },
        ::testing::ExitedWithCode(1),
        "^\\[Error\\.\\.\\.\\|Cannot create directory, Disk write protected\\?\\] result '' exit 1");
    // The child ran in this test's folder: what it wrote before stays.
    EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
}

// --- Progress and cancel ------------------------------------------------------------------

struct Progress {
    RECT bar;
    int blueWidth;
    std::string text;
};

// Each progress display drawn: the bar's outer rectangle, the width of its
// blue part, and the text.
std::vector<Progress> ProgressDrawn() {
    std::vector<Progress> drawn;
    const auto& calls = fakewin::DrawCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == "DrawEdge") drawn.push_back({calls[i].rect, -1, ""});
        if (drawn.empty()) continue;
        if (calls[i].call == "PatBlt" && drawn.back().blueWidth < 0)
            drawn.back().blueWidth = calls[i].rect.right - calls[i].rect.left;
        if (calls[i].call == "DrawTextExA" && !(calls[i].flags & DT_CALCRECT)) drawn.back().text = calls[i].text;
    }
    return drawn;
}

// The percentage the display should show for a header at `header` in a file
// of `size` bytes, by the C library's rounding (to nearest, halves to even).
int PercentFor(uint32_t header, uint32_t size) {
    std::fesetround(FE_TONEAREST);
    return static_cast<int>(std::nearbyint(static_cast<double>(header) / size * 100.0));
}

TEST_F(ExtractionTest, ProgressShowsEachEntryBeforeItsData) {
    Entries entries = {Stored("a.txt", RandomBytes(20000, 1)), Stored("docs/b.txt", RandomBytes(30000, 2)),
                       Deflated("docs/deep/c.txt", TextBytes(9000, 3))};
    Bytes archive = HandArchive(entries);
    Extract(archive);
    ASSERT_EQ(Result(), ResultPassedText);
    uint32_t size = StubImageSize + static_cast<uint32_t>(archive.size());
    uint32_t headers[] = {StubImageSize, StubImageSize + 30 + 5 + 20000, StubImageSize + 30 + 5 + 20000 + 30 + 10 + 30000};
    const char* texts[] = {"Extracting:  a.txt", "Extracting:  b.txt", "Extracting:  c.txt"};
    std::vector<Progress> drawn = ProgressDrawn();
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].bar.left, 10);
        EXPECT_EQ(drawn[i].bar.top, 87);
        EXPECT_EQ(drawn[i].bar.right, 10 + 255);
        EXPECT_EQ(drawn[i].blueWidth, 251 * PercentFor(headers[i], size) / 100);
        EXPECT_EQ(drawn[i].text, texts[i]);
    }
    EXPECT_EQ(fakewin::OpenDCCount(), 0);
}

struct HalfPercent {
    uint32_t fileSize;
    int percent;
};
class ProgressRoundingTest : public ExtractionTest, public ::testing::WithParamInterface<HalfPercent> {};

// File sizes that put the only header (at 31744) at exactly x.5 percent.
TEST_P(ProgressRoundingTest, ProgressRoundsHalvesToEven) {
    const HalfPercent& c = GetParam();
    ASSERT_EQ(PercentFor(StubImageSize, c.fileSize), c.percent);  // the oracle agrees
    // One stored entry named "f" and its directory: 98 + 2 bytes around the data.
    Bytes data = RandomBytes(c.fileSize - StubImageSize - 100, 5);
    Bytes archive = HandArchive({Stored("f", data)});
    ASSERT_EQ(archive.size() + StubImageSize, c.fileSize);
    Extract(archive);
    std::vector<Progress> drawn = ProgressDrawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].blueWidth, 251 * c.percent / 100);
    EXPECT_EQ(drawn[0].text, "Extracting:  f");
}

INSTANTIATE_TEST_SUITE_P(FileSizes, ProgressRoundingTest, ::testing::Values(
    HalfPercent{1269760, 2},   // 2.5
    HalfPercent{253952, 12},   // 12.5
    HalfPercent{204800, 16},   // 15.5
    HalfPercent{40960, 78},    // 77.5
    HalfPercent{63488, 50},    // 50 exactly
    HalfPercent{100000, 32}),  // 31.744
    [](const auto& info) { return "size_" + std::to_string(info.param.fileSize); });

TEST_F(ExtractionTest, NoDeviceContextSkipsTheDrawingButNotTheQueue) {
    fakewin::FailGetDC(1000);
    Entries entries = FlatEntries();
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 3});  // drain of the second entry
    Extract(HandArchive(entries));
    EXPECT_TRUE(ProgressDrawn().empty());
    EXPECT_EQ(Out(), (Tree{{"first.txt", entries[0].data}, {"second.txt", {}}}));
    EXPECT_TRUE(UserCancelled);
}

class CancelAtEntryTest : public ExtractionTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelAtEntryTest, CancelStopsBeforeTheDataOfTheEntryJustShown) {
    Entries entries = {Stored("e1.txt", TextBytes(100, 1)), Deflated("e2.txt", TextBytes(40000, 2)),
                       Stored("e3.bin", RandomBytes(40000, 3)), Deflated("e4.txt", TextBytes(10, 4))};
    const int k = GetParam();
    // Drain 1 is the Start command's own; drain 1 + k is the pump of entry k.
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 1 + k});
    Extract(HandArchive(entries));
    Tree expected;
    for (int i = 0; i < k; ++i) expected.push_back({entries[i].name, i + 1 < k ? entries[i].data : Bytes{}});
    EXPECT_EQ(Out(), Sorted(expected));
    EXPECT_EQ(ProgressDrawn().size(), static_cast<size_t>(k));
    EXPECT_TRUE(UserCancelled);
    EXPECT_TRUE(AbortRequested);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    EXPECT_FALSE(HasResultText(Banner()));
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cancels, CancelAtEntryTest, ::testing::Range(1, 5),
                         [](const auto& info) { return "entry_" + std::to_string(info.param); });

std::vector<std::string> TextsDrawn() {
    std::vector<std::string> texts;
    for (const Progress& p : ProgressDrawn()) texts.push_back(p.text);
    return texts;
}

struct Pacing {
    const char* why;
    DWORD tickStep;
    std::vector<int> drawn;  // entries drawn, in order
    std::vector<int> drained;  // entries after whose drawing the queue was drained
    int cancelAt;            // entry whose drain delivers a Cancel; 0: none
};
using PacingTest = CaseTest<ExtractionTest, Pacing>;

// One clock reading per entry; drawing and drain together at least 40 ms
// apart, so a Cancel is seen at the next entry drawn.
TEST_P(PacingTest, ProgressIsPacedButTheLastEntryShownIsAlwaysDrawn) {
    const Pacing& c = GetParam();
    Entries entries;
    for (int i = 1; i <= 6; ++i) entries.push_back(Stored("e" + std::to_string(i), TextBytes(100, i)));
    fakewin::SetTickStep(c.tickStep);
    if (c.cancelAt) {
        // The walk's drains are numbered after the one Start makes.
        int walkDrain = static_cast<int>(std::find(c.drained.begin(), c.drained.end(), c.cancelAt) - c.drained.begin()) + 1;
        fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 1 + walkDrain});
    }
    Extract(HandArchive(entries));
    std::vector<std::string> want;
    for (int i : c.drawn) want.push_back("Extracting:  e" + std::to_string(i));
    EXPECT_EQ(TextsDrawn(), want);
    EXPECT_EQ(fakewin::QueueDrainCount(), 1 + static_cast<int>(c.drained.size())) << "the Start drain, then one per drawing";
    int shown = c.cancelAt ? c.cancelAt : 6;
    Tree expected;
    for (int i = 0; i < shown; ++i)
        expected.push_back({entries[i].name, i + 1 == c.cancelAt ? Bytes{} : entries[i].data});
    EXPECT_EQ(Out(), Sorted(expected));
    EXPECT_EQ(fakewin::OpenDCCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, PacingTest, ::testing::Values(
    Pacing{"every 40 ms", 40, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
    // ticks 15 30 45 60 75 90: the sixth is owed and drawn at the end, with no drain
    Pacing{"every 15 ms", 15, {1, 4, 6}, {1, 4}, 0},
    Pacing{"every 1 ms", 1, {1, 6}, {1}, 0},
    // pressed while the second and third were written: seen when the fourth is shown
    Pacing{"every 15 ms, cancel at the fourth", 15, {1, 4}, {1, 4}, 4}),
    ByWhy());

struct LostArchive {
    const char* why;
    bool withArchive;  // FlatEntries behind the stub, or nothing
    i32 offset;
};
using LostArchiveTest = CaseTest<ExtractionTest, LostArchive>;

TEST_P(LostArchiveTest, ArchiveThatCannotBeFoundEndsAtOnce) {
    OpenProgram(GetParam().withArchive ? HandArchive(FlatEntries()) : Bytes{});
    ArchiveOffset = GetParam().offset;
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
    EXPECT_EQ(DriveContents(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Error finding attached archive."});
    EXPECT_EQ(Result(), "");
    EXPECT_FALSE(StartAndAboutEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, LostArchiveTest,
                         ::testing::Values(LostArchive{"the seek fails", true, -1},
                                           LostArchive{"nothing behind the stub", false, 31744}),
                         ByWhy());

}  // namespace
