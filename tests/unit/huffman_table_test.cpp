// The table builder: results, table shapes and the entries that codes reach.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "deflate_streams.h"
#include "inflate/block_decoder.h"
#include "inflate/huffman_table.h"

namespace {

struct Built {
    int result;
    TableEntry* root = nullptr;
    TableEntry* chain = nullptr;
    u32 width;
    ~Built() { FreeTableChain(chain); }
};

enum Kind { Literals, Distances, CodeLengths };

// Builds the lengths the way the block decoder does for that kind of code.
void Build(Built& b, const std::vector<int>& lengths, Kind kind, u32 width) {
    std::vector<u16> l(lengths.begin(), lengths.end());
    b.width = width;
    u32 n = static_cast<u32>(l.size());
    if (kind == Literals)
        b.result = BuildDecodingTable(l.data(), n, 257, LengthBase, LengthExtra, LengthSymbols, b.root, b.chain, b.width);
    else if (kind == Distances)
        b.result = BuildDecodingTable(l.data(), n, 0, DistanceBase, DistanceExtra, DistanceSymbols, b.root, b.chain,
                                      b.width);
    else
        b.result = BuildDecodingTable(l.data(), n, n, nullptr, nullptr, 0, b.root, b.chain, b.width);
}

int ChainLength(TableEntry* head) {
    int n = 0;
    for (; head; head = head[-1].Link) ++n;
    return n;
}

// Widths of the sub-tables linked from `table` (of `width` bits), all levels.
void SubTableWidths(const TableEntry* table, u32 width, std::map<u32, int>& widths) {
    for (u32 i = 0; i < (1u << width); ++i)
        if (table[i].Op > OpLiteral && table[i].Op != OpInvalid) {
            u32 j = table[i].Op - OpLiteral;
            ++widths[j];
            EXPECT_EQ(table[i].Bits, width);
            SubTableWidths(table[i].Link, j, widths);
        }
}

// Follows a code (first bit first) through the tables as the decoder does;
// returns the entry reached and the bits it accounted for.
const TableEntry* Walk(const Built& b, uint32_t code, int length, int& used) {
    uint32_t stream = 0;  // bits in stream order, bit 0 first
    for (int i = 0; i < length; ++i) stream |= ((code >> (length - 1 - i)) & 1) << i;
    const TableEntry* e = &b.root[stream & ((1u << b.width) - 1)];
    used = 0;
    while (e->Op > OpLiteral && e->Op != OpInvalid) {
        used += e->Bits;
        u32 j = e->Op - OpLiteral;
        e = &e->Link[(stream >> used) & ((1u << j) - 1)];
    }
    used += e->Bits;
    return e;
}

// Every symbol with a code reaches its own entry after exactly its length.
void ExpectEverySymbolDecodes(const Built& b, const std::vector<int>& lengths, Kind kind) {
    Canonical canon(lengths);
    for (size_t v = 0; v < lengths.size(); ++v) {
        if (!lengths[v]) continue;
        SCOPED_TRACE("symbol " + std::to_string(v));
        int used;
        const TableEntry* e = Walk(b, canon.code[v], lengths[v], used);
        EXPECT_EQ(used, lengths[v]);
        if (kind == CodeLengths || (kind == Literals && v < 256)) {
            EXPECT_EQ(e->Op, OpLiteral);
            EXPECT_EQ(e->Value, v);
        } else if (kind == Literals && v == 256) {
            EXPECT_EQ(e->Op, OpEndOfBlock);
        } else if (kind == Literals) {
            EXPECT_EQ(e->Op, LengthExtra[v - 257]);
            if (v < 286) EXPECT_EQ(e->Value, LengthBase[v - 257]);
        } else if (v < DistanceSymbols) {
            EXPECT_EQ(e->Op, DistanceExtra[v]);
            EXPECT_EQ(e->Value, DistanceBase[v]);
        } else {
            EXPECT_EQ(e->Op, OpInvalid);
        }
    }
}

int InvalidEntries(const TableEntry* table, u32 width) {
    int n = 0;
    for (u32 i = 0; i < (1u << width); ++i) n += table[i].Op == OpInvalid;
    return n;
}

}  // namespace

TEST(HuffmanTableTest, NoSymbolsMakesNoTable) {
    Built b;
    TableEntry sentinel[2] = {};
    b.root = &sentinel[1];
    Build(b, std::vector<int>(30, 0), Distances, 6);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.root, nullptr);
    EXPECT_EQ(b.width, 0u);
    EXPECT_EQ(b.chain, nullptr);
}

TEST(HuffmanTableTest, OneSymbolOfLengthOneIsCompleteWithAFiller) {
    std::vector<int> lengths(30, 0);
    lengths[4] = 1;
    Built b;
    Build(b, lengths, Distances, 6);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.width, 1u);
    EXPECT_EQ(ChainLength(b.chain), 1);
    EXPECT_EQ(b.root[0].Op, DistanceExtra[4]);
    EXPECT_EQ(b.root[0].Value, DistanceBase[4]);
    EXPECT_EQ(b.root[1].Op, OpInvalid);
    EXPECT_EQ(b.root[1].Bits, 1);
    // The filler keeps the value of the code before it: in the code-length
    // code (whose Op is not looked at) both patterns give the one symbol.
    std::vector<int> cl(19, 0);
    cl[18] = 1;
    Built c;
    Build(c, cl, CodeLengths, 7);
    EXPECT_EQ(c.result, CodeComplete);
    EXPECT_EQ(c.root[0].Value, 18);
    EXPECT_EQ(c.root[1].Value, 18);
}

TEST(HuffmanTableTest, OversubscribedMakesNothing) {
    Built b;
    TableEntry sentinel[2] = {};
    b.root = &sentinel[1];
    Build(b, {1, 1, 1}, CodeLengths, 7);
    EXPECT_EQ(b.result, CodeOversubscribed);
    EXPECT_EQ(b.root, &sentinel[1]);
    EXPECT_EQ(b.chain, nullptr);
}

TEST(HuffmanTableTest, IncompleteCodeHasInvalidPatterns) {
    Built b;
    Build(b, {2, 2, 2}, CodeLengths, 7);
    EXPECT_EQ(b.result, CodeIncomplete);
    EXPECT_EQ(b.width, 2u);
    EXPECT_EQ(InvalidEntries(b.root, 2), 1);
    EXPECT_EQ(b.root[3].Op, OpInvalid);  // code 11, the one no symbol takes
    ExpectEverySymbolDecodes(b, {2, 2, 2}, CodeLengths);
}

TEST(HuffmanTableTest, FixedLiteralCodeShape) {
    Built b;
    Build(b, FixedLitLengths(), Literals, 7);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.width, 7u);
    std::map<u32, int> widths;
    SubTableWidths(b.root, 7, widths);
    EXPECT_EQ(widths, (std::map<u32, int>{{1, 76}, {2, 28}}));
    EXPECT_EQ(ChainLength(b.chain), 1 + 76 + 28);
    ExpectEverySymbolDecodes(b, FixedLitLengths(), Literals);
    // 286 and 287 have codes but are invalid symbols.
    int used;
    EXPECT_EQ(Walk(b, Canonical(FixedLitLengths()).code[287], 8, used)->Op, OpInvalid);
}

TEST(HuffmanTableTest, FixedDistanceCodeIsIncomplete) {
    Built b;
    Build(b, std::vector<int>(30, 5), Distances, 5);
    EXPECT_EQ(b.result, CodeIncomplete);
    EXPECT_EQ(b.width, 5u);
    EXPECT_EQ(ChainLength(b.chain), 1);
    // The patterns of codes 11110 and 11111, read first bit first.
    EXPECT_EQ(b.root[0x0F].Op, OpInvalid);
    EXPECT_EQ(b.root[0x1F].Op, OpInvalid);
    EXPECT_EQ(InvalidEntries(b.root, 5), 2);
    ExpectEverySymbolDecodes(b, std::vector<int>(30, 5), Distances);
}

TEST(HuffmanTableTest, DistanceSymbolsThirtyAndThirtyOneAreInvalid) {
    Built b;
    Build(b, std::vector<int>(32, 5), Distances, 6);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.width, 5u);
    EXPECT_EQ(InvalidEntries(b.root, 5), 2);
    ExpectEverySymbolDecodes(b, std::vector<int>(32, 5), Distances);
}

TEST(HuffmanTableTest, RootIsCutToTheEndOfBlockCode) {
    // End of block 1 bit; the other half of the code space goes down to 10 bits.
    std::vector<int> lengths(258, 0);
    lengths[256] = 1;
    lengths[0] = 2;
    lengths[1] = 3;
    lengths[2] = 4;
    lengths[3] = 5;
    lengths[4] = 6;
    lengths[5] = 7;
    lengths[6] = 8;
    lengths[7] = 9;
    lengths[8] = 10;
    lengths[9] = 10;
    lengths[257] = 0;
    Built b;
    Build(b, lengths, Literals, 9);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.width, 1u);
    EXPECT_EQ(b.root[0].Op, OpEndOfBlock);
    ExpectEverySymbolDecodes(b, lengths, Literals);
}

TEST(HuffmanTableTest, RequestedWidthIsBoundedByTheCodeLengths) {
    Built wide;
    Build(wide, {3, 3, 3, 3, 3, 3, 3, 3}, CodeLengths, 7);
    EXPECT_EQ(wide.width, 3u);
    Built narrow;
    std::vector<int> lengths(30, 5);
    Build(narrow, lengths, Distances, 2);
    EXPECT_EQ(narrow.width, 5u);
}

TEST(HuffmanTableTest, LongCodesShareOneWideSubTable) {
    std::vector<int> lengths = {1, 2, 3, 4, 5, 6};
    lengths.insert(lengths.end(), 64, 13);
    lengths.insert(lengths.end(), 128, 14);
    Built b;
    Build(b, lengths, CodeLengths, 6);
    EXPECT_EQ(b.result, CodeComplete);
    EXPECT_EQ(b.width, 6u);
    std::map<u32, int> widths;
    SubTableWidths(b.root, 6, widths);
    EXPECT_EQ(widths, (std::map<u32, int>{{8, 1}}));
    EXPECT_EQ(ChainLength(b.chain), 2);
    ExpectEverySymbolDecodes(b, lengths, CodeLengths);
}

// Codes of many shapes decode symbol for symbol, at every level of the
// table tree and for every root width.
TEST(HuffmanTableTest, ManyShapesDecodeEverySymbol) {
    const std::vector<std::vector<int>> shapes = {
        {15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15},
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
        {2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 12, 12, 12, 13, 14, 15, 15},  // incomplete
    };
    for (const auto& lengths : shapes)
        for (u32 width : {1u, 5u, 6u, 9u}) {
            SCOPED_TRACE("width " + std::to_string(width));
            Built b;
            Build(b, lengths, CodeLengths, width);
            ASSERT_LE(b.result, CodeIncomplete);
            ExpectEverySymbolDecodes(b, lengths, CodeLengths);
        }
}
