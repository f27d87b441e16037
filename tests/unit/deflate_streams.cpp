/*
 * Builds Deflate streams by hand and runs them through the entry decoder, recording what it read,
 * wrote and left behind. Header fields, symbols and matches all go out through Bits, which appends
 * at the bit position kept in used_, so chained calls must follow stream order. Canonical turns
 * code lengths into the codes that Symbol sends.
 */
#include "deflate_streams.h"

#include <zlib.h>

#include <random>

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "inflate/block_decoder.h"
#include "inflate/inflate.h"
#include "runtime/memory.h"

Canonical::Canonical(const std::vector<int>& lengths) : code(lengths.size()), length(lengths) {
    int count[17] = {}, next[17] = {};
    for (int l : lengths) ++count[l];
    // Unused symbols must not take code space. Lengths {2, 1, 3, 3} give the first codes 0, 2 and
    // 6 for lengths 1 to 3, hence the binary codes 10, 0, 110 and 111.
    count[0] = 0;
    for (int l = 1, c = 0; l <= 16; ++l) next[l] = c = (c + count[l - 1]) << 1;
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) code[i] = static_cast<uint32_t>(next[lengths[i]]++);
}

BitWriter& BitWriter::Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << used_);
        used_ = (used_ + 1) & 7;
    }
    return *this;
}

BitWriter& BitWriter::Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
    return *this;
}

BitWriter& BitWriter::Align() {
    // Bits starts each byte as zero, so the skipped bits are already clear; on a byte boundary
    // this adds nothing.
    used_ = 0;
    return *this;
}

BitWriter& BitWriter::Raw(const Bytes& bytes) {
    Align();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

BitWriter& BitWriter::Stored(int final, const Bytes& bytes, int nlen) {
    Header(final, 0).Align();
    uint32_t len = static_cast<uint32_t>(bytes.size());
    // A negative nlen sends the true complement; any other value goes out as given, so a test can
    // send a mismatch. The length field keeps 16 bits, so at most 65535 bytes agree with it.
    Bits(len, 16).Bits(nlen < 0 ? ~len & 0xFFFF : static_cast<uint32_t>(nlen), 16);
    return Raw(bytes);
}

std::vector<int> FixedLitLengths() {
    std::vector<int> l(288);
    // The 24 seven-bit codes put the first eight-bit code, symbol 0, at 24 << 1 = 0x30.
    for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

std::vector<int> FixedDistLengths() { return std::vector<int>(32, 5); }

BitWriter& BitWriter::FixedSymbol(int symbol) {
    static const Canonical fixed(FixedLitLengths());
    return Symbol(fixed, symbol);
}

BitWriter& BitWriter::FixedMatch(int length, int distance) {
    static const Canonical lit(FixedLitLengths()), dist(FixedDistLengths());
    return Length(lit, length).Distance(dist, distance);
}

// The last base not above the length wins: 14 gives symbol 266 (base 13) with extra bit 1. The
// length must be at least 3, or the search leaves the table.
BitWriter& BitWriter::Length(const Canonical& lit, int length) {
    int s = 28;  // 258 has its own symbol, 285
    if (length < 258)
        while (LengthBase[s] > length) --s;
    return Symbol(lit, 257 + s).Bits(static_cast<uint32_t>(length - LengthBase[s]), LengthExtra[s]);
}

BitWriter& BitWriter::Distance(const Canonical& dist, int distance) {
    int s = 29;
    while (DistanceBase[s] > distance) --s;
    return Symbol(dist, s).Bits(static_cast<uint32_t>(distance - DistanceBase[s]), DistanceExtra[s]);
}

BitWriter& BitWriter::DynamicHeader(int final, const std::vector<int>& litLengths, const std::vector<int>& distLengths) {
    Header(final, 2);
    Bits(static_cast<uint32_t>(litLengths.size() - 257), 5);
    Bits(static_cast<uint32_t>(distLengths.size() - 1), 5);
    Bits(19 - 4, 4);
    // Sixteen 4-bit codes fill the code space, so the code of each length is its own value and can
    // be sent directly below.
    for (int i = 0; i < 19; ++i) Bits(CodeLengthOrder[i] < 16 ? 4 : 0, 3);
    for (int l : litLengths) Code(static_cast<uint32_t>(l), 4);
    for (int l : distLengths) Code(static_cast<uint32_t>(l), 4);
    return *this;
}

void InflateTest::SetUp() {
    Sandbox::SetUp();
    StartCrcTable();
}

void InflateTest::TearDown() {
    EndCrcTable();
    Sandbox::TearDown();
}

InflateRun InflateTest::Inflate(const Bytes& file, int32_t compressedSize) {
    WriteHostFile(Host("c:\\entry.bin"), file);
    // Counting from here keeps the calls of an earlier run in the same test out of the lists.
    size_t callsBefore = fakewin::FileCalls().size();
    EXPECT_TRUE(BeginEntry("c:\\entry.bin", "c:\\out.bin",
                           compressedSize < 0 ? static_cast<int32_t>(file.size()) : compressedSize));
    InflateEntry();
    InflateRun run;
    run.compressedLeft = CompressedLeft;
    run.damaged = EntryDamaged;
    // Moving by zero returns the current position; this is asked before EndEntry, while the entry
    // is still in progress.
    run.position = SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT);
    for (size_t i = callsBefore; i < fakewin::FileCalls().size(); ++i) {
        const auto& call = fakewin::FileCalls()[i];
        if (call.call == "ReadFile") run.reads.push_back(call.asked);
        if (call.call == "WriteFile") run.writes.push_back(call.asked);
    }
    run.crc = EndEntry();
    run.output = ReadHostFile(Host("c:\\out.bin"));
    return run;
}
