/*
 * Takes the three header bits of a Deflate block and passes control by block type; both Huffman
 * paths turn code lengths into tables for DecodeBlockCodes. The bit position travels in BitBuffer
 * and BitCount: DecodeBlock and DecodeDynamicBlock read through local copies and store them before
 * the next decoder starts. Fixed tables stay for later blocks, while a dynamic block frees its own
 * before returning. Failures are reported through DataRanOut and EntryDamaged, not return values.
 */
#include "inflate/block_decoder.h"

#include "archive/archive_input.h"
#include "inflate/bit_input.h"
#include "inflate/block_codes.h"
#include "inflate/stored_block.h"

// Indexed by symbol - 257. Symbol 266 is index 9: base 13 with 1 extra bit, so lengths 13 and 14.
const u16 LengthBase[LengthSymbols] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                       35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// The builder copies these into Op, so OpInvalid in the last two slots is enough to make those
// symbols invalid.
const u8 LengthExtra[LengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OpInvalid, OpInvalid};
// The last symbol reaches 24577 + 8191 = 32768, exactly WindowSize.
const u16 DistanceBase[DistanceSymbols] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 DistanceExtra[DistanceSymbols] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const u8 CodeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

BuiltCode FixedLitTable;
BuiltCode FixedDistTable;

constexpr u32 FixedLitSymbols = 288, FixedDistSymbols = 30;
// The largest counts a dynamic header can express, 257 + 31 and 1 + 31, so its lengths array fits
// any header.
constexpr u32 MaxLitSymbols = 288, MaxDistSymbols = 32;

static i32 Build(const u16* lengths, u32 n, u32 s, const u16* base, const u8* extra, u32 tableSize,
                 BuiltCode& code, u32 width) {
    // The builder pushes onto Chain and leaves Root alone when over-subscribed, so both must start
    // null.
    code = {nullptr, nullptr, width};
    return BuildDecodingTable(lengths, n, s, base, extra, tableSize, code.Root, code.Chain, code.Width);
}

void DecodeFixedBlock() {
    if (!FixedLitTable.Root) {
        // Lengths of the fixed codes: 8 for 0..143, 9 for 144..255, 7 for 256..279, 8 for 280..287.
        u16 lengths[FixedLitSymbols];
        for (u32 i = 0; i < FixedLitSymbols; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        Build(lengths, FixedLitSymbols, 257, LengthBase, LengthExtra, LengthSymbols, FixedLitTable, FixedLitWidth);
        for (u32 i = 0; i < FixedDistSymbols; ++i) lengths[i] = 5;
        // 30 of the 32 five-bit patterns are used; the result is CodeIncomplete, and the other two
        // become invalid entries.
        Build(lengths, FixedDistSymbols, 0, DistanceBase, DistanceExtra, DistanceSymbols, FixedDistTable,
              FixedDistWidth);
    }
    DecodeBlockCodes(FixedLitTable, FixedDistTable);
}

// Reads the nl + nd code lengths of a dynamic block with the code-length
// code; false when a repeat runs past their end.
static bool ReadCodeLengths(const BuiltCode& lengthCode, u16* lengths, u32 total, u32& bits, u32& count) {
    u32 previous = 0;
    for (u32 i = 0; i < total;) {
        NeedBits(lengthCode.Width, bits, count);
        // Code-length codes have at most 7 bits, so the root table holds them all and no link
        // needs following.
        const TableEntry& e = lengthCode.Root[bits & BitMask[lengthCode.Width]];
        DropBits(e.Bits, bits, count);
        u32 symbol = e.Value;
        if (symbol < 16) {
            lengths[i++] = static_cast<u16>(previous = symbol);
            continue;
        }
        // 16: previous length 3..6 times; 17: zero 3..10 times; 18: zero 11..138 times.
        u32 repeat, value = previous;
        if (symbol == 16) {
            repeat = 3 + ReadBits(2, bits, count);
        } else if (symbol == 17) {
            repeat = 3 + ReadBits(3, bits, count);
            // Clearing previous too makes a 16 that follows repeat zero.
            value = previous = 0;
        } else {
            repeat = 11 + ReadBits(7, bits, count);
            value = previous = 0;
        }
        // A repeat may cross from the literal lengths into the distance lengths; only the common
        // end counts. With total 288 and i 286, a repeat of 3 fails before anything is written.
        if (i + repeat > total) return false;
        while (repeat--) lengths[i++] = static_cast<u16>(value);
    }
    return true;
}

void DecodeDynamicBlock() {
    u32 bits = BitBuffer, count = BitCount;
    u32 nl = 257 + ReadBits(5, bits, count);
    u32 nd = 1 + ReadBits(5, bits, count);
    u32 nb = 4 + ReadBits(4, bits, count);
    u16 lengths[MaxLitSymbols + MaxDistSymbols];
    for (u32 i = 0; i < CodeLengthSymbols; ++i) lengths[i] = 0;
    for (u32 i = 0; i < nb; ++i) lengths[CodeLengthOrder[i]] = static_cast<u16>(ReadBits(3, bits, count));

    BuiltCode lengthCode;
    i32 result = Build(lengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, 0, lengthCode, CodeLengthWidth);
    // All-zero lengths also give CodeComplete, but with a null Root that ReadCodeLengths would
    // dereference.
    bool usable = result == CodeComplete && lengthCode.Root;
    if (usable) usable = ReadCodeLengths(lengthCode, lengths, nl + nd, bits, count);
    FreeTableChain(lengthCode.Chain);
    // A header cut off by the end of the data ends the entry like its codes would.
    if (RanPastEnd(count)) DataRanOut = true;
    if (!usable || DataRanOut) {
        EntryDamaged |= !DataRanOut;  // a header that is wrong within the data, as zlib judges it
        return;
    }
    BitBuffer = bits;  // save point: the code lengths are read
    BitCount = static_cast<u16>(count);

    // dist is preset because a failed literal build skips its Build, yet its Chain is still freed
    // below.
    BuiltCode lit, dist = {nullptr, nullptr, 0};
    // The literal code must be complete, but the distance code may leave patterns unused: two
    // codes of length 2 fill only 2 of 4 slots and are accepted.
    if (Build(lengths, nl, 257, LengthBase, LengthExtra, LengthSymbols, lit, DynamicLitWidth) == CodeComplete &&
        Build(lengths + nl, nd, 0, DistanceBase, DistanceExtra, DistanceSymbols, dist, DynamicDistWidth) !=
            CodeOversubscribed)
        DecodeBlockCodes(lit, dist);
    else
        EntryDamaged = true;
    FreeTableChain(lit.Chain);
    FreeTableChain(dist.Chain);
}

void DecodeBlock(u32& final) {
    u32 bits = BitBuffer, count = BitCount;
    final = ReadBits(1, bits, count);
    u32 type = ReadBits(2, bits, count);
    // Stored before the dispatch because the block decoders start from these globals.
    BitBuffer = bits;
    BitCount = static_cast<u16>(count);
    if (type == 0) CopyStoredBlock();
    else if (type == 1) DecodeFixedBlock();
    else if (type == 2) DecodeDynamicBlock();
    else if (!RanPastEnd(count)) EntryDamaged = true;  // BTYPE 3 within the data; past it, the end of a cut stream
    // Ends the caller's block loop, since no further header can be read.
    if (DataRanOut) final = 1;
}
