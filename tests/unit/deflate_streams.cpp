#include "deflate_streams.h"

#include <zlib.h>

#include <random>

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "inflate/block_decoder.h"
#include "inflate/inflate.h"
#include "runtime/memory.h"

Bytes ZlibDeflate(const Bytes& data, int level, int strategy, int windowBits, int memLevel) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::optional<Bytes> ZlibInflate(const Bytes& compressed) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    Bytes out;
    uint8_t chunk[65536];
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0) && out.size() < (64u << 20));
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

uint32_t ZlibCrc(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

Bytes TextBytes(size_t size, uint32_t seed) {
    static const char* words[] = {"the", "archive", "stub", "extracts", "every", "entry", "into", "its",
                                  "folder", "and", "checks", "CRC", "of", "data", "window", "Huffman",
                                  "block", "length", "distance", "literal", "a", "is", "on", "with"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(rng() % 11 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Bytes from a small alphabet with repeats at all distances: long matches,
// short distances and far ones.
static Bytes StructuredBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        if (out.size() > 300 && rng() % 3) {
            size_t distance = 1 + rng() % std::min<size_t>(out.size(), rng() % 2 ? 40000 : 64);
            size_t length = 3 + rng() % 300;
            for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(static_cast<uint8_t>(rng() % 7 * 37));
        }
    }
    out.resize(size);
    return out;
}

std::vector<Sample> VariedSamples() {
    std::vector<Sample> s;
    s.push_back({"empty", {}});
    s.push_back({"one byte", {0x42}});
    s.push_back({"text 1000", TextBytes(1000, 1)});
    s.push_back({"text 200000", TextBytes(200000, 2)});
    s.push_back({"random 32768", RandomBytes(32768, 3)});
    s.push_back({"random 70000", RandomBytes(70000, 4)});
    s.push_back({"run 100000", Bytes(100000, 0x61)});
    s.push_back({"structured 32767", StructuredBytes(32767, 5)});
    s.push_back({"structured 32769", StructuredBytes(32769, 6)});
    s.push_back({"structured 65535", StructuredBytes(65535, 7)});
    s.push_back({"structured 65536", StructuredBytes(65536, 8)});
    s.push_back({"text 98304", TextBytes(98304, 9)});
    s.push_back({"structured 150000", StructuredBytes(150000, 10)});
    return s;
}

Canonical::Canonical(const std::vector<int>& lengths) : code(lengths.size()), length(lengths) {
    int count[17] = {}, next[17] = {};
    for (int l : lengths) ++count[l];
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
    Bits(len, 16).Bits(nlen < 0 ? ~len & 0xFFFF : static_cast<uint32_t>(nlen), 16);
    return Raw(bytes);
}

std::vector<int> FixedLitLengths() {
    std::vector<int> l(288);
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
    for (int i = 0; i < 19; ++i) Bits(CodeLengthOrder[i] < 16 ? 4 : 0, 3);
    for (int l : litLengths) Code(static_cast<uint32_t>(l), 4);
    for (int l : distLengths) Code(static_cast<uint32_t>(l), 4);
    return *this;
}

void InflateTest::SetUp() {
    Sandbox::SetUp();
    CrcTable = static_cast<u32*>(Allocate(CrcTableBytes));
    BuildCrcTable();
}

void InflateTest::TearDown() {
    Release(CrcTable);
    CrcTable = nullptr;
    Sandbox::TearDown();
}

InflateRun InflateTest::Inflate(const Bytes& file, int32_t compressedSize) {
    WriteHostFile(Host("c:\\entry.bin"), file);
    ArchiveHandle = CreateFileA("c:\\entry.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    OutputHandle = CreateFileA("c:\\out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    EXPECT_NE(OutputHandle, INVALID_HANDLE_VALUE);
    size_t callsBefore = fakewin::FileCalls().size();
    CompressedLeft = compressedSize < 0 ? static_cast<int32_t>(file.size()) : compressedSize;
    RunningCrc = 0xFFFFFFFF;
    InflateEntry();
    InflateRun run;
    run.crc = RunningCrc ^ 0xFFFFFFFF;
    run.compressedLeft = CompressedLeft;
    run.position = SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT);
    for (size_t i = callsBefore; i < fakewin::FileCalls().size(); ++i) {
        const auto& call = fakewin::FileCalls()[i];
        (call.call == "ReadFile" ? run.reads : run.writes).push_back(call.asked);
    }
    CloseHandle(ArchiveHandle);
    CloseHandle(OutputHandle);
    run.output = ReadHostFile(Host("c:\\out.bin"));
    return run;
}
