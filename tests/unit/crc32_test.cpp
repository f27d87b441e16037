// CRC-32: the byte table, the byte step and the buffer update against zlib.
#include <zlib.h>

#include "archive/crc32.h"
#include "deflate_streams.h"
#include "runtime/memory.h"

class CrcTest : public ::testing::Test {
protected:
    void SetUp() override { StartCrcTable(); }
    void TearDown() override { EndCrcTable(); }
};

TEST_F(CrcTest, ByteTableIsTheStandardOne) {
    const z_crc_t* zlibTable = get_crc_table();
    for (int n = 0; n < 256; ++n) EXPECT_EQ(CrcTable[n], zlibTable[n]) << n;
    EXPECT_EQ(CrcTable[1], 0x77073096u);
    EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST_F(CrcTest, ByteStepIsOneLookupShiftAndXor) {
    EXPECT_EQ(CrcUpdateByte(0, 0), 0u);
    // The index is the register's low byte xor the data byte, 0xFF ^ 0x31 = 0xCE; the register
    // shifted right by eight leaves 0x00FFFFFF to xor in.
    EXPECT_EQ(CrcUpdateByte(0x31, 0xFFFFFFFF), CrcTable[0xCE] ^ 0x00FFFFFFu);
    // "123456789" has the check value 0xCBF43926.
    u32 crc = 0xFFFFFFFF;
    for (char c : std::string("123456789")) crc = CrcUpdateByte(static_cast<u8>(c), crc);
    EXPECT_EQ(crc ^ 0xFFFFFFFF, 0xCBF43926u);
}

TEST_F(CrcTest, BufferMatchesZlibForEveryLengthAndAlignment) {
    Bytes data = RandomBytes(300, 1);
    // Nine starts take in all eight offsets within an 8-byte word and one wrap. The length grows
    // by 1 up to 16 and by more after that, so short runs are all tried and long ones sampled.
    for (size_t start = 0; start < 9; ++start)
        for (size_t len = 0; start + len <= data.size(); len += 1 + len / 16) {
            u32 crc = 0xFFFFFFFF;
            CrcUpdateBuffer(data.data() + start, static_cast<i32>(len), crc);
            EXPECT_EQ(crc ^ 0xFFFFFFFF, Crc32Of(data.data() + start, len))
                << "start " << start << " length " << len;
        }
}

TEST_F(CrcTest, CountOfZeroOrLessChangesNothing) {
    u8 byte = 0x55;
    // The count is signed: taken as unsigned, -1 would run far past the single byte here.
    for (i32 count : {0, -1, -100000}) {
        u32 crc = 0x12345678;
        CrcUpdateBuffer(&byte, count, crc);
        EXPECT_EQ(crc, 0x12345678u);
    }
}

TEST_F(CrcTest, SplittingTheBytesGivesTheSameRegister) {
    Bytes data = TextBytes(100000, 2);
    u32 whole = 0xFFFFFFFF;
    CrcUpdateBuffer(data.data(), static_cast<i32>(data.size()), whole);
    // The register carries over from call to call, with the final xor left to the end. Pieces of 7
    // leave 5 bytes for the last call, pieces of 32768 leave 1696.
    for (size_t piece : {1u, 7u, 32768u, 32769u}) {
        u32 crc = 0xFFFFFFFF;
        for (size_t at = 0; at < data.size(); at += piece)
            CrcUpdateBuffer(data.data() + at, static_cast<i32>(std::min(piece, data.size() - at)), crc);
        EXPECT_EQ(crc, whole) << piece;
    }
    EXPECT_EQ(whole ^ 0xFFFFFFFF, Crc32Of(data));
}
