// Archive input: the seek, local headers and the copy of stored entries.
#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "deflate_streams.h"

namespace {

// Builds only the 30 fixed bytes of a local header. Name, extra field and data are not appended,
// so a test that gives lengths must add those bytes itself. `compressed` goes into both size
// fields, as for a stored entry, and fields not put here stay zero.
Bytes Header(uint32_t signature, uint32_t crc, uint32_t compressed, uint16_t nameLength = 0,
             uint16_t extraLength = 0) {
    Bytes h(30, 0);
    // Writes the low byte first, whatever the host's byte order: 0x04034B50 lies in the file as 50
    // 4B 03 04.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, signature, 4);
    put(4, 20, 2);
    put(8, 0, 2);
    put(14, crc, 4);
    put(18, compressed, 4);
    put(22, compressed, 4);
    put(26, nameLength, 2);
    put(28, extraLength, 2);
    return h;
}

}  // namespace

// The code under test works on globals, so the fixture sets the handles, the count of bytes left
// and the running CRC before each call and reads the results from the same globals.
class ArchiveInputTest : public InflateTest {
protected:
    // Overwrites ArchiveHandle without closing it, so a test that opens several archives closes
    // the old one first and sets it to null, which also keeps TearDown from closing it twice.
    void Open(const Bytes& file) {
        WriteHostFile(Host("c:\\archive.bin"), file);
        ArchiveHandle = CreateFileA("c:\\archive.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (ArchiveHandle) CloseHandle(ArchiveHandle);
        InflateTest::TearDown();
    }
    // Copies a stored entry of `size` bytes from the cursor into c:\out.bin.
    Bytes CopyStored(int32_t size) {
        OutputHandle = CreateFileA("c:\\out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
        // Marks the log after the output is opened, so that Calls reports only what the copy
        // itself does.
        calls_ = fakewin::FileCalls().size();
        CompressedLeft = size;
        // The CRC runs in its uninverted form from all ones; the tests invert it at the end to
        // compare it with Crc32Of.
        RunningCrc = 0xFFFFFFFF;
        CopyStoredEntry();
        CloseHandle(OutputHandle);
        return ReadHostFile(Host("c:\\out.bin"));
    }
    std::vector<uint32_t> Calls(const std::string& call) const {
        std::vector<uint32_t> asked;
        for (size_t i = calls_; i < fakewin::FileCalls().size(); ++i)
            if (fakewin::FileCalls()[i].call == call) asked.push_back(fakewin::FileCalls()[i].asked);
        return asked;
    }
    size_t calls_ = 0;
};

TEST_F(ArchiveInputTest, SeekSetsThePositionOrTheFailureValue) {
    Open(Bytes(100, 0));
    SeekArchive(40, FILE_BEGIN);
    EXPECT_EQ(SeekPosition, 40u);
    // A position before the start makes the seek fail, and the failure value lands in
    // SeekPosition.
    SeekArchive(-1, FILE_BEGIN);
    EXPECT_EQ(SeekPosition, 0xFFFFFFFFu);
}

TEST_F(ArchiveInputTest, HeaderSignatures) {
    struct Case {
        const char* why;
        uint32_t signature;
        bool accepted;
    } cases[] = {
        {"local file header", 0x04034B50, true},
        {"bytes 0, 0, 0, 0x50", 0x50000000, true},
        {"central directory header ends the walk", 0x02014B50, false},
        {"end of central directory", 0x06054B50, false},
        {"zero", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Open(Header(c.signature, 0xDEADBEEF, 1234, 5, 7));
        // A stale value, so that a refused header must be seen to set the count to 0.
        CompressedLeft = 99;
        EXPECT_EQ(ReadLocalHeader(), c.accepted);
        EXPECT_EQ(CompressedLeft, c.accepted ? 1234 : 0);
        EXPECT_EQ(static_cast<uint32_t>(LocalHeader.Signature), c.signature);
        // The other 26 bytes are used as they lie.
        EXPECT_EQ(static_cast<uint32_t>(LocalHeader.Crc32), 0xDEADBEEFu);
        EXPECT_EQ(static_cast<uint32_t>(LocalHeader.NameLength), 5);
        EXPECT_EQ(static_cast<uint32_t>(LocalHeader.ExtraLength), 7);
        CloseHandle(ArchiveHandle);
        ArchiveHandle = nullptr;
    }
}

TEST_F(ArchiveInputTest, ReadThatBringsNothingIsRefused) {
    // The archive ends at the cursor; an old accepted signature must not survive.
    Open(Bytes(10, 0x50));
    LocalHeader.Signature = 0x04034B50;
    SeekArchive(10, FILE_BEGIN);
    EXPECT_FALSE(ReadLocalHeader());
    EXPECT_EQ(static_cast<uint32_t>(LocalHeader.Signature), 0u);
    EXPECT_EQ(CompressedLeft, 0);
}

TEST_F(ArchiveInputTest, HeadersWalkInOrderBehindNameExtraAndData) {
    Bytes file = Header(0x04034B50, 1, 3, 4, 2);
    Bytes rest = {'n', 'a', 'm', 'e', 0xEE, 0xEE, 'a', 'b', 'c'};
    file.insert(file.end(), rest.begin(), rest.end());
    // Claims a name of one byte that is not there: the file ends behind these 30 bytes, so the
    // third read below brings nothing and ends the walk.
    Bytes second = Header(0x50000000, 2, 0, 1, 0);
    file.insert(file.end(), second.begin(), second.end());
    Open(file);
    ASSERT_TRUE(ReadLocalHeader());
    // Step over name, extra and data to the next header.
    SeekArchive(30 + 4 + 2 + 3, FILE_BEGIN);
    ASSERT_TRUE(ReadLocalHeader());
    EXPECT_EQ(static_cast<uint32_t>(LocalHeader.Crc32), 2u);
    EXPECT_FALSE(ReadLocalHeader());
}

TEST_F(ArchiveInputTest, StoredCopyChunks) {
    Bytes data = RandomBytes(70000, 1);
    struct Case {
        int32_t size;
        std::vector<uint32_t> reads;
    } cases[] = {
        {0, {}},
        {-5, {}},  // an encrypted entry smaller than its 12-byte header
        {1, {1}},
        {32768, {32768}},
        {32769, {32768, 1}},
        {70000, {32768, 32768, 4464}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Open(data);
        Bytes out = CopyStored(c.size);
        // A negative size copies nothing, so the expected output is empty; CompressedLeft then
        // keeps its -5, while a positive size runs down to 0.
        size_t n = static_cast<size_t>(std::max(c.size, 0));
        EXPECT_TRUE(out == Bytes(data.begin(), data.begin() + static_cast<long>(n)));
        EXPECT_EQ(Calls("ReadFile"), c.reads);
        EXPECT_EQ(Calls("WriteFile"), c.reads);
        EXPECT_EQ(RunningCrc ^ 0xFFFFFFFF, Crc32Of(out));
        EXPECT_EQ(CompressedLeft, std::min(c.size, 0));
        CloseHandle(ArchiveHandle);
        ArchiveHandle = nullptr;
    }
}

TEST_F(ArchiveInputTest, StoredCopyStopsWhenTheArchiveEnds) {
    Bytes data = RandomBytes(40000, 2);
    Open(data);
    Bytes out = CopyStored(50000);
    EXPECT_TRUE(out == data);
    // The second read asks for 50000 - 32768 = 17232 bytes but gets the last 7232. The third asks
    // for the 10000 still due, gets none and ends the copy, which leaves that count in
    // CompressedLeft.
    EXPECT_EQ(Calls("ReadFile"), (std::vector<uint32_t>{32768, 17232, 10000}));
    EXPECT_EQ(CompressedLeft, 10000);
    EXPECT_EQ(RunningCrc ^ 0xFFFFFFFF, Crc32Of(data));
}

TEST_F(ArchiveInputTest, ShortWriteEntersTheCrcWithWhatWasWritten) {
    Bytes data = RandomBytes(1000, 3);
    Open(data);
    // The one write comes up 10 bytes short, so 990 of 1000 reach the disk, and the CRC must cover
    // just those.
    fakewin::InjectFault({fakewin::Fault::ShortWrite, "out.bin", 0, 1, 10});
    Bytes out = CopyStored(1000);
    ASSERT_EQ(out.size(), 990u);
    EXPECT_EQ(RunningCrc ^ 0xFFFFFFFF, Crc32Of(out));
    EXPECT_NE(RunningCrc ^ 0xFFFFFFFF, Crc32Of(data));
}

TEST_F(ArchiveInputTest, ShortReadsAreUsedAsFarAsTheyGo) {
    Bytes data = RandomBytes(5000, 4);
    Open(data);
    fakewin::InjectFault({fakewin::Fault::ShortRead, "archive.bin", 0, 2, 100});
    Bytes out = CopyStored(5000);
    EXPECT_TRUE(out == data);
    // The first two reads bring 100 bytes each, and each next request shrinks by what arrived, not
    // by what was asked; the third brings the remaining 4800.
    EXPECT_EQ(Calls("ReadFile"), (std::vector<uint32_t>{5000, 4900, 4800}));
}
