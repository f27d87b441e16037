// Decoder test helpers: a bit writer for hand-made Deflate streams and a run
// of InflateEntry through the headless Windows layer (zlib, the oracle, is in
// zlib_oracle.h).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sandbox.h"

// Canonical Huffman code of a list of code lengths, codes written first bit
// first as the format sends them.
struct Canonical {
    std::vector<uint32_t> code;
    std::vector<int> length;
    explicit Canonical(const std::vector<int>& lengths);
};

// Writes a Deflate stream bit by bit.
class BitWriter {
public:
    BitWriter& Bits(uint32_t value, int count);   // a field, least significant bit first
    BitWriter& Code(uint32_t code, int length);   // a Huffman code, most significant bit first
    BitWriter& Header(int final, int type) { return Bits(final, 1).Bits(type, 2); }
    BitWriter& Align();                           // zero bits up to the next byte
    BitWriter& Raw(const Bytes& bytes);           // whole bytes (after Align)
    BitWriter& Stored(int final, const Bytes& bytes, int nlen = -1);
    // Fixed codes.
    BitWriter& FixedSymbol(int symbol);           // 0..287
    BitWriter& FixedLiteral(uint8_t byte) { return FixedSymbol(byte); }
    BitWriter& FixedEnd() { return FixedSymbol(256); }
    BitWriter& FixedMatch(int length, int distance);
    // Dynamic header: every length sent as itself with a 4-bit code-length code
    // (symbols 0..15 of length 4; 16, 17, 18 unused).
    BitWriter& DynamicHeader(int final, const std::vector<int>& litLengths, const std::vector<int>& distLengths);
    BitWriter& Symbol(const Canonical& code, int symbol) { return Code(code.code.at(symbol), code.length.at(symbol)); }
    // A length or distance with its extra bits through the given code.
    BitWriter& Length(const Canonical& lit, int length);
    BitWriter& Distance(const Canonical& dist, int distance);
    Bytes Done() const { return bytes_; }
    size_t BitLength() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }

private:
    Bytes bytes_;
    int used_ = 0;  // bits used in the last byte
};

std::vector<int> FixedLitLengths();
std::vector<int> FixedDistLengths();

struct InflateRun {
    Bytes output;
    uint32_t crc = 0;              // RunningCrc ^ 0xFFFFFFFF
    int32_t compressedLeft = 0;    // CompressedLeft afterwards
    uint32_t position = 0;         // archive file position afterwards: bytes read
    std::vector<uint32_t> reads;   // sizes asked of each ReadFile on the archive
    std::vector<uint32_t> writes;  // sizes of each WriteFile to the output
    bool damaged = false;          // EntryDamaged afterwards: the entry fails whatever its CRC
};

// A sandbox with the CRC table built.
class InflateTest : public Sandbox {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts `file` at c:\entry.bin and decodes its first `compressedSize`
    // bytes (all when negative) into c:\out.bin.
    InflateRun Inflate(const Bytes& file, int32_t compressedSize = -1);
};
