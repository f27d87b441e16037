// The verdicts the stub shares with the tools that predict it (src/format):
// Deflate data that RFC 1951 calls invalid, encrypted data whose end only a
// descriptor tells, the width of a descriptor's sizes, and sizes a header
// leaves to its ZIP64 field.
#include <gtest/gtest.h>

#include "archive/extract.h"
#include "case_table.h"
#include "deflate_streams.h"
#include "extraction_fixture.h"
#include "format/entry_verdict.h"
#include "zlib_oracle.h"

namespace {

HandEntry Stored(const std::string& name, const Bytes& data) { return HandEntry{name, data}; }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// --- Damaged Deflate data -------------------------------------------------------------

// Each stream once decoded to `decoded` (LEN alone deciding; zeros before the
// first byte), and the header gives that output's CRC and size: the entry
// passed. zlib rejects the stream, and so does the stub now.
struct DamagedStream {
    const char* why;
    Bytes stream;
    Bytes decoded;
};
using DamagedStreamTest = CaseTest<ExtractionTest, DamagedStream>;

TEST_P(DamagedStreamTest, InvalidDeflateFailsWhateverTheCrc) {
    const DamagedStream& c = GetParam();
    ASSERT_FALSE(ZlibInflate(c.stream));
    HandEntry damaged{"damaged.txt", c.decoded};
    damaged.method = 8;
    damaged.payload = c.stream;
    Extract(HandArchive({damaged, Stored("after.txt", {'a'})}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultFailedText);
    EXPECT_EQ(Pick(Out(), {"after.txt"}), (Tree{{"after.txt", {'a'}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStreamTest,
    ::testing::Values(DamagedStream{"NLEN not the complement of LEN", BitWriter().Stored(1, Text("abc"), 0x1234).Done(),
                                    Text("abc")},
                      DamagedStream{"distance before the first byte",
                                    BitWriter().Header(1, 1).FixedLiteral('a').FixedMatch(5, 3).FixedEnd().Done(),
                                    Bytes{'a', 0, 0, 'a', 0, 0}}),
    ByWhy());

// --- Encrypted data with its sizes behind it ------------------------------------------

// The Deflate stream of an encrypted entry lies inside ciphertext the stub
// never deciphers: without a central entry nothing tells where it ends.
struct EncryptedLater {
    const char* why;
    bool bare;
    std::vector<std::string> boxes;
    std::string result;
};
using EncryptedLaterTest = CaseTest<ExtractionTest, EncryptedLater>;

TEST_P(EncryptedLaterTest, EncryptedDataEndsOnlyWhereTheDirectorySays) {
    const EncryptedLater& c = GetParam();
    HandEntry sealed{"sealed.bin", TextBytes(400, 9)};
    sealed.method = 8;
    sealed.flags = 1 | 8;
    sealed.crc = sealed.compressedSize = sealed.size = 0;
    sealed.descriptor = HandEntry::Descriptor::Signed;
    Extract(HandArchive({Stored("first.txt", {'1'}), sealed, Stored("last.txt", {'3'})}, c.bare));
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Result(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptedLaterTest,
    ::testing::Values(
        EncryptedLater{"no central directory: refused", true,
                       {"Unable to extract...|Unsupported archive: sizes are stored after the data"}, ""},
        EncryptedLater{"central directory: copied undeciphered, and fails", false, {}, ResultFailedText}),
    ByWhy());

// --- The width of a descriptor's sizes --------------------------------------------------

// 8-byte sizes belong to ZIP64: behind a header without a ZIP64 field they are
// read 4 bytes wide, state nothing right, and the walk finds no next header.
TEST_F(ExtractionTest, WideDescriptorWithoutZip64IsNoDescriptor) {
    const Bytes data = TextBytes(900, 12);
    HandEntry e{"wide.txt", data};
    e.method = 8;
    e.flags = 8;
    e.crc = e.compressedSize = e.size = 0;
    const uint32_t compressed = static_cast<uint32_t>(RawDeflate(data).size());
    Put32(e.after, 0x08074B50);  // descriptor signature
    Put32(e.after, Crc32Of(data));
    Put32(e.after, compressed);  // compressed size, low half
    Put32(e.after, 0);           //                  high half
    Put32(e.after, 900);         // size, low half
    Put32(e.after, 0);           //       high half
    Extract(HandArchive({e}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Archive error..|Damaged archive: no file header where one should be."});
    EXPECT_EQ(Result(), "");
}

// --- Sizes in a ZIP64 field ---------------------------------------------------------------

struct Zip64Writer {
    const char* why;
    Bytes (*make)(const Tree& tree);
};
using Zip64WriterTest = CaseTest<ExtractionTest, Zip64Writer>;

TEST_P(Zip64WriterTest, SmallEntriesWithZip64FieldsExtract) {
    const Tree tree = {{"a.txt", TextBytes(5000, 13)}, {"sub/b.bin", RandomBytes(3000, 14)}, {"sub/e.dat", {}}};
    Bytes archive = GetParam().make(tree);
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(archive[18], 0xFF) << "the local header defers its compressed size to ZIP64";
    Extract(archive);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
    Tree out = Out();
    std::erase_if(out, [](const TreeFile& f) { return f.name.back() == '/'; });
    EXPECT_EQ(out, Sorted(tree));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Zip64WriterTest,
    ::testing::Values(Zip64Writer{"python force_zip64 to a file", [](const Tree& t) { return PythonZipForcedZip64(t, false); }},
                      Zip64Writer{"python force_zip64 to a pipe", [](const Tree& t) { return PythonZipForcedZip64(t, true); }}),
    ByWhy());

TEST_F(ExtractionTest, ZipReadingAPipeWritesZip64FieldsThatExtract) {
    const Bytes data = TextBytes(7000, 15);
    Bytes archive = InfoZipFromPipe(data);
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(archive[18], 0xFF) << "the local header defers its compressed size to ZIP64";
    Extract(archive);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Result(), ResultPassedText);
    EXPECT_EQ(Out(), (Tree{{"-", data}}));
}

// A stored entry whose header defers both sizes to its ZIP64 field.
HandEntry Zip64Entry(const Bytes& data, uint64_t size, uint64_t compressed, bool withField = true) {
    HandEntry e{"big.bin", data};
    e.size = e.compressedSize = 0xFFFFFFFF;  // both left to the ZIP64 field
    if (!withField) return e;
    Put16(e.extra, 0x0001);  // ZIP64 field id
    Put16(e.extra, 16);      // its length: two 8-byte sizes
    Put32(e.extra, static_cast<uint32_t>(size));  // size, low and high half
    Put32(e.extra, static_cast<uint32_t>(size >> 32));
    Put32(e.extra, static_cast<uint32_t>(compressed));  // compressed size
    Put32(e.extra, static_cast<uint32_t>(compressed >> 32));
    return e;
}

struct Zip64Sizes {
    const char* why;
    HandEntry entry;
    bool refused;
};
using Zip64SizesTest = CaseTest<ExtractionTest, Zip64Sizes>;

TEST_P(Zip64SizesTest, SizesFromTheZip64FieldUpTo2GiB) {
    const Zip64Sizes& c = GetParam();
    Extract(HandArchive({Stored("first.txt", {'1'}), c.entry, Stored("last.txt", {'3'})}, true));
    if (c.refused) {
        EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Unable to extract...|") + Zip64RefusedText});
        EXPECT_EQ(Out(), (Tree{{"first.txt", {'1'}}}));
        EXPECT_EQ(Result(), "");
        return;
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(Out(), (Tree{{"big.bin", c.entry.data}, {"first.txt", {'1'}}, {"last.txt", {'3'}}}));
    EXPECT_EQ(Result(), ResultPassedText);
}

const Bytes& SmallData() {
    static const Bytes data = RandomBytes(300, 16);
    return data;
}
INSTANTIATE_TEST_SUITE_P(
    Sizes, Zip64SizesTest,
    ::testing::Values(Zip64Sizes{"small sizes", Zip64Entry(SmallData(), 300, 300), false},
                      Zip64Sizes{"compressed size of 2 GiB", Zip64Entry(SmallData(), 300, 0x80000000u), true},
                      Zip64Sizes{"size of 4 GiB and 300", Zip64Entry(SmallData(), 0x10000012Cull, 300), true},
                      Zip64Sizes{"no ZIP64 field", Zip64Entry(SmallData(), 0, 0, false), true}),
    ByWhy());

}  // namespace
