#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <iostream>

#include "archive/archive_input.h"
#include "archive/extract.h"
#include "extraction_fixture.h"
#include "format/config_fields.h"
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

// Writers that put the sizes behind the data, and what is on the drive
// afterwards: bsdtar's first entry is the folder "./", so the destination is made.
struct SizesBehindCase {
    Writer writer;
    std::vector<std::string> before;
};

class SizesBehindTest : public ExtractionTest, public ::testing::WithParamInterface<SizesBehindCase> {};

TEST_P(SizesBehindTest, WritersThatPutSizesBehindTheDataAreRefused) {
    Bytes archive = GetParam().writer.make({{"a.txt", TextBytes(4000, 1)}, {"b.txt", TextBytes(10, 2)}});
    ASSERT_FALSE(archive.empty());
    Extract(archive);
    EXPECT_EQ(DriveContents(), GetParam().before);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Unable to extract...|Unsupported archive: sizes are stored after the data"});
    EXPECT_EQ(Result(), "");
    EXPECT_FALSE(HasResultText(Banner()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SizesBehindTest,
    ::testing::Values(
        SizesBehindCase{{"zip_writing_to_a_pipe", [](const Tree& t) { return InfoZipStreamed(t); }}, {}},
        SizesBehindCase{{"bsdtar_deflated", [](const Tree& t) { return BsdTarArchive(t, true); }}, {"out/"}},
        SizesBehindCase{{"bsdtar_stored_an_empty_file",
                         [](const Tree&) { return BsdTarArchive({{"b.txt", {}}}, false); }},
                        {"out/"}}),
    [](const ::testing::TestParamInfo<SizesBehindCase>& info) { return std::string(info.param.writer.name); });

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

TEST_F(ExtractionTest, WalkPassesOnlyAtTheArchivesRealEnd) {
    const Entries entries = FlatEntries();
    const std::string damaged = "Archive error..|Damaged archive: no file header where one should be.";
    const struct { const char* why; Bytes archive; Tree out; bool passes; } cases[] = {
        {"central directory follows", HandArchive(entries), TreeOf(entries), true},
        {"end of the file follows (no directory)", HandArchive(entries, true), TreeOf(entries), true},
        {"only an end record", HandArchive({}), {}, true},
        {"nothing at all behind the stub", {}, {}, true},
        {"text where a header should be", HandArchive(entries, true, Bytes(40, 'x')), TreeOf(entries), false},
        {"a few stray bytes at the end", HandArchive(entries, true, {0x50, 0x4B, 0x05}), TreeOf(entries), false},
        {"zero bytes where a header should be", HandArchive(entries, true, Bytes(30, 0)), TreeOf(entries), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TearDown();
        SetUp();
        Extract(c.archive);
        EXPECT_EQ(Out(), c.out);
        EXPECT_EQ(Boxes(), c.passes ? std::vector<std::string>{} : std::vector<std::string>{damaged});
        EXPECT_EQ(Result(), c.passes ? ResultPassedText : "");
        EXPECT_EQ(HasResultText(Banner()), c.passes);
    }
}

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

TEST_F(ExtractionTest, SizesPastTheEndOfTheFileNeverPass) {
    // Read as a signed count the first two are negative: nothing is copied,
    // the empty data's CRC 0 matches, and still the entry cannot have passed.
    // The last one copies what is left of the file.
    for (uint32_t size : {0xFFFFFFF0u, 0x80000000u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(size);
        HandEntry e = Stored("liar.bin", {});
        e.compressedSize = size;
        e.crc = 0;
        Bytes archive = HandArchive({Stored("ok.txt", TextBytes(50, 3)), e});
        size_t liarData = 30 + 6 + 50 + 30 + 8;
        Bytes rest = size < 0x80000000u ? Bytes(archive.begin() + liarData, archive.end()) : Bytes{};
        TearDown();
        SetUp();
        Extract(archive);
        EXPECT_EQ(Out(), (Tree{{"liar.bin", rest}, {"ok.txt", TextBytes(50, 3)}}));
        EXPECT_EQ(Result(), ResultFailedText);
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
    }
}

TEST_F(ExtractionTest, CrcOrSizeMismatchStillExtractsEveryEntry) {
    for (int wrong : {0, 1, 2}) {  // which entry lies about its CRC (0, 2) or its size (1)
        SCOPED_TRACE(wrong);
        Entries entries = FlatEntries();
        if (wrong == 1)
            entries[1].size = static_cast<uint32_t>(entries[1].data.size() - 1);
        else
            entries[wrong].crc = Crc32Of(entries[wrong].data) ^ 1;
        TearDown();
        SetUp();
        Extract(HandArchive(entries));
        EXPECT_EQ(Out(), TreeOf(entries));
        EXPECT_EQ(Result(), ResultFailedText);
        EXPECT_EQ(Banner(), ResultFailedText);
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
    }
}

// --- Entry names -------------------------------------------------------------------

TEST_F(ExtractionTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
    const std::string names[] = {
        "..",  "../evil.txt", "..\\evil.txt", "a\\..", "a/../../x", "sub/../../../x.txt", "\\boot.ini",
        "/etc/passwd", "\\\\server\\share\\x", "c:\\x", "c:x", "d:/x", "x.txt:stream", "a/b:c/d",
        "con", "docs/NUL.txt", "Com1.log", "lpt2",  // devices: the data would go to a port or nowhere
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        Extract(HandArchive({Stored("first.txt", {'1'}), Stored(name, {'!'}), Stored("last.txt", {'3'})}));
        EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Unsafe file name: " + name});
        EXPECT_EQ(Result(), "");
        EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
        EXPECT_FALSE(HasResultText(Banner()));
    }
}

TEST_F(ExtractionTest, OddButSafeNamesLandInsideTheDestination) {
    const struct { std::string name; std::string lands; } cases[] = {
        {"....\\x", "..../x"},
        {"a..b/c..", "a..b/c.."},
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

TEST_F(ExtractionTest, EmptyNamesEndTheRun) {
    for (const std::string& name : {std::string(), std::string("\0abc", 4)}) {
        SCOPED_TRACE(name.size());
        TearDown();
        SetUp();
        Extract(HandArchive({Stored("first.txt", {'1'}), Stored(name, {'2'}), Stored("last.txt", {'3'})}));
        EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Error retreiving filename."});
        EXPECT_EQ(Result(), "");
        EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    }
}

TEST_F(ExtractionTest, NamesLongerThanTheBufferAreRefused) {
    const std::string fits = std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(56, 'z');
    ASSERT_EQ(fits.size(), 258u);
    Extract(HandArchive({Stored(fits, {'1'})}));
    EXPECT_EQ(Out(), (Tree{{fits.substr(0, 100) + "/", {}}, {fits.substr(0, 201) + "/", {}}, {fits, {'1'}}}));
    EXPECT_EQ(Result(), ResultPassedText);

    for (size_t length : {259u, 5000u, 65535u}) {
        SCOPED_TRACE(length);
        std::string name = fits + std::string(length - fits.size(), 'w');
        TearDown();
        SetUp();
        Extract(HandArchive({Stored("first.txt", {'1'}), Stored(name, {'2'}), Stored("last.txt", {'3'})}));
        EXPECT_EQ(DriveContents(), (std::vector<std::string>{"out/", "out/first.txt"}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|File name too long: " + fits});
        EXPECT_EQ(Result(), "");
        EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    }
}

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

TEST_F(ExtractionTest, DataDescriptorsAreSkippedAndSupplyTheCrc) {
    using D = HandEntry::Descriptor;
    const Bytes data = TextBytes(3000, 4);
    const uint32_t crc = Crc32Of(data), size = static_cast<uint32_t>(data.size());
    const struct {
        const char* why;
        uint16_t method;
        D descriptor;
        uint32_t headerCrc, descriptorCrc, headerSize;
        bool passes;
    } cases[] = {
        {"stored, signed descriptor, CRC only there", 0, D::Signed, 0, crc, size, true},
        {"deflated, plain descriptor, CRC only there", 8, D::Plain, 0, crc, size, true},
        {"size only there too", 8, D::Signed, 0, crc, 0, true},
        {"header CRC given: it decides", 0, D::Signed, crc, 0x12345678, size, true},
        {"descriptor CRC wrong", 8, D::Signed, 0, crc ^ 0x80, size, false},
        {"header CRC wrong", 0, D::Plain, crc ^ 1, crc, size, false},
        {"header size wrong", 8, D::Plain, 0, crc, size + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HandEntry e{"described.txt", data};
        e.method = c.method;
        e.flags = 8;
        e.descriptor = c.descriptor;
        e.crc = c.headerCrc;
        e.descriptorCrc = c.descriptorCrc;
        e.size = c.headerSize;
        TearDown();
        SetUp();
        Extract(HandArchive({e, Stored("after.txt", {'a'})}));
        EXPECT_EQ(Out(), (Tree{{"after.txt", {'a'}}, {"described.txt", data}}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        EXPECT_EQ(Result(), c.passes ? ResultPassedText : ResultFailedText);
    }
}

TEST_F(ExtractionTest, SizesOnlyBehindTheDataAreRefused) {
    using D = HandEntry::Descriptor;
    const struct { const char* why; HandEntry entry; } cases[] = {
        {"deflated data", Deflated("later.txt", TextBytes(2000, 5))},
        {"stored data", Stored("later.txt", TextBytes(2000, 5))},
        {"a stored entry that is really empty", Stored("later.txt", {})},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        c.entry.flags = 8;
        c.entry.crc = 0;
        c.entry.compressedSize = 0;
        c.entry.size = 0;
        c.entry.descriptor = D::Signed;
        TearDown();
        SetUp();
        Extract(HandArchive({Stored("first.txt", {'1'}), c.entry, Stored("last.txt", {'3'})}));
        EXPECT_EQ(Out(), (Tree{{"first.txt", {'1'}}}));
        EXPECT_EQ(Boxes(),
                  std::vector<std::string>{"Unable to extract...|Unsupported archive: sizes are stored after the data"});
        EXPECT_EQ(Result(), "");
        EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
    }
}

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

TEST_F(ExtractionTest, FolderChangedBetweenEntriesGetsTheChecksOfAFreshOne) {
    // Another program changes the folder of the first entry while its data is
    // written (drain 2 is the first entry's pump); the later entries in it
    // must fare as if nothing had been remembered about it.
    const Entries entries = {Stored("a/b/1.txt", TextBytes(300, 1)), Deflated("a/b/2.txt", TextBytes(900, 2)),
                             Stored("a/b/3.txt", TextBytes(50, 3))};
    const Tree later = Sorted({{"a/", {}}, {"a/b/", {}}, {"a/b/2.txt", entries[1].data}, {"a/b/3.txt", entries[2].data}});
    const struct {
        const char* why;
        std::function<void()> change;
        Tree out;
        std::vector<std::string> boxes;
    } cases[] = {
        {"folder removed: made again", [&] { fs::remove_all(Host("c:\\out\\a\\b")); }, later, {}},
        {"folder and its parent removed: both made again", [&] { fs::remove_all(Host("c:\\out\\a")); }, later, {}},
        {"folder replaced by a file: the create fails",
         [&] {
             fs::remove_all(Host("c:\\out\\a\\b"));
             WriteHostFile(Host("c:\\out\\a") / "b", "in the way");
         },
         {{"a/", {}}, {"a/b", BytesOf("in the way")}},
         {"Unable to extract...|Cannot Write, Disk Full?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TearDown();
        SetUp();
        fakewin::OnDrain([&](int drain) {
            if (drain == 2) c.change();
        });
        Extract(HandArchive(entries));
        EXPECT_EQ(Out(), c.out);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Result(), c.boxes.empty() ? ResultPassedText : "");
        EXPECT_EQ(fakewin::OpenHandleCount(), 0);
    }
}

TEST_F(ExtractionTest, DestinationTheFolderCheckRefusesEndsTheRun) {
    const struct { std::string destination, folder; } cases[] = {
        {"c:\\a,b", "c:\\a,b"},
        {"c:\\what?", "c:\\what?"},
        {"c:\\ok\\x|y", "c:\\ok\\x|y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        TearDown();
        SetUp();
        Extract(HandArchive(FlatEntries()), c.destination);
        EXPECT_EQ(DriveContents(), std::vector<std::string>{});
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Error Changing Dir|" + c.folder});
        EXPECT_EQ(Result(), "");
        EXPECT_TRUE(StartAndAboutEnabled());  // no name with folders came before
        EXPECT_FALSE(HasResultText(Banner()));
    }
}

TEST_F(ExtractionTest, FailuresOfTheFileSystemAreReported) {
    using fakewin::Fault;
    const Entries entries = FlatEntries();
    const Tree all = TreeOf(entries);
    Tree shortWritten = all;
    shortWritten[1].data.resize(shortWritten[1].data.size() - 100);  // second.txt
    Tree shortStored = all;
    shortStored[0].data.resize(shortStored[0].data.size() - 100);  // first.txt
    const struct {
        const char* why;
        fakewin::FaultRule fault;
        Tree out;
        std::vector<std::string> boxes;
        std::string result;
    } cases[] = {
        {"file cannot be created", {Fault::CreateFile, "second.txt"}, Pick(all, {"first.txt"}),
         {"Unable to extract...|Cannot Write, Disk Full?"}, ""},
        {"file cannot be closed", {Fault::CloseHandle, "first.txt"}, all,
         {"Error Closing...|c:\\out\\first.txt"}, ResultPassedText},
        {"short write of stored data", {Fault::ShortWrite, "first.txt", 0, 1, 100}, shortStored, {},
         ResultFailedText},
        {"short write of inflated data", {Fault::ShortWrite, "second.txt", 0, 1, 100}, shortWritten, {},
         ResultFailedText},
        {"failed write", {Fault::FailedWrite, "third.bin"},
         Sorted({all[0], all[1], {"third.bin", {}}}), {}, ResultFailedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TearDown();
        SetUp();
        fakewin::InjectFault(c.fault);
        Extract(HandArchive(entries));
        EXPECT_EQ(Out(), c.out);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Result(), c.result);
        EXPECT_EQ(fakewin::OpenHandleCount(), 0);
    }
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
        ::testing::ExitedWithCode(0),
        "^\\[Error\\.\\.\\.\\|Cannot create directory, Disk write protected\\?\\] result '' exit 0");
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

TEST_F(ExtractionTest, ProgressRoundsHalvesToEven) {
    // File sizes that put the only header (at 31744) at exactly x.5 percent.
    const struct { uint32_t fileSize; int percent; } cases[] = {
        {1269760, 2},   // 2.5
        {253952, 12},   // 12.5
        {204800, 16},   // 15.5
        {40960, 78},    // 77.5
        {63488, 50},    // 50 exactly
        {100000, 32},   // 31.744
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        ASSERT_EQ(PercentFor(StubImageSize, c.fileSize), c.percent);  // the oracle agrees
        // One stored entry named "f" and its directory: 98 + 2 bytes around the data.
        Bytes data = RandomBytes(c.fileSize - StubImageSize - 100, 5);
        Bytes archive = HandArchive({Stored("f", data)});
        ASSERT_EQ(archive.size() + StubImageSize, c.fileSize);
        TearDown();
        SetUp();
        Extract(archive);
        std::vector<Progress> drawn = ProgressDrawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].blueWidth, 251 * c.percent / 100);
        EXPECT_EQ(drawn[0].text, "Extracting:  f");
    }
}

TEST_F(ExtractionTest, NoDeviceContextSkipsTheDrawingButNotTheQueue) {
    fakewin::FailGetDC(1000);
    Entries entries = FlatEntries();
    fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 3});  // drain of the second entry
    Extract(HandArchive(entries));
    EXPECT_TRUE(ProgressDrawn().empty());
    EXPECT_EQ(Out(), (Tree{{"first.txt", entries[0].data}, {"second.txt", {}}}));
    EXPECT_TRUE(UserCancelled);
}

TEST_F(ExtractionTest, CancelStopsBeforeTheDataOfTheEntryJustShown) {
    Entries entries = {Stored("e1.txt", TextBytes(100, 1)), Deflated("e2.txt", TextBytes(40000, 2)),
                       Stored("e3.bin", RandomBytes(40000, 3)), Deflated("e4.txt", TextBytes(10, 4))};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        TearDown();
        SetUp();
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
}

std::vector<std::string> TextsDrawn() {
    std::vector<std::string> texts;
    for (const Progress& p : ProgressDrawn()) texts.push_back(p.text);
    return texts;
}

TEST_F(ExtractionTest, ProgressIsPacedButTheLastEntryShownIsAlwaysDrawn) {
    // One clock reading per entry; drawings at least 40 ms apart.
    Entries entries;
    for (int i = 1; i <= 6; ++i) entries.push_back(Stored("e" + std::to_string(i), TextBytes(100, i)));
    const struct {
        DWORD tickStep;
        int cancelAtEntry;  // 0: none
        std::vector<int> drawn;
    } cases[] = {
        {40, 0, {1, 2, 3, 4, 5, 6}},
        {15, 0, {1, 4, 6}},  // ticks 15 30 45 60 75 90: the sixth is owed and drawn at the end
        {1, 0, {1, 6}},
        {15, 3, {1, 3}},     // the cancelled entry was owed its drawing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickStep);
        SCOPED_TRACE(c.cancelAtEntry);
        TearDown();
        SetUp();
        fakewin::SetTickStep(c.tickStep);
        if (c.cancelAtEntry) fakewin::Script({fakewin::UserAction::Press, IDC_CANCEL, "", 1 + c.cancelAtEntry});
        Extract(HandArchive(entries));
        std::vector<std::string> want;
        for (int i : c.drawn) want.push_back("Extracting:  e" + std::to_string(i));
        EXPECT_EQ(TextsDrawn(), want);
        int shown = c.cancelAtEntry ? c.cancelAtEntry : 6;
        EXPECT_EQ(fakewin::QueueDrainCount(), 1 + shown) << "the Start drain, then one per entry";
        Tree expected;
        for (int i = 0; i < shown; ++i)
            expected.push_back({entries[i].name, i + 1 == c.cancelAtEntry ? Bytes{} : entries[i].data});
        EXPECT_EQ(Out(), Sorted(expected));
        EXPECT_EQ(fakewin::OpenDCCount(), 0);
    }
}

TEST_F(ExtractionTest, ArchiveThatCannotBeFoundEndsAtOnce) {
    OpenProgram(HandArchive(FlatEntries()));
    ArchiveOffset = -1;  // the seek fails
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
    EXPECT_EQ(DriveContents(), std::vector<std::string>{});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Error finding attached archive."});
    EXPECT_EQ(Result(), "");
    EXPECT_FALSE(StartAndAboutEnabled());
}

}  // namespace
