#include "inflate/huffman_table.h"

#include "runtime/memory.h"

static TableEntry* MakeTable(u32 width, TableEntry*& chain) {
    TableEntry* header = static_cast<TableEntry*>(Allocate(((1u << width) + 1) * sizeof(TableEntry)));
    header->Link = chain;
    chain = header + 1;
    return header + 1;
}

void FreeTableChain(TableEntry* head) {
    while (head) {
        TableEntry* older = head[-1].Link;
        Release(head - 1);
        head = older;
    }
}

i32 BuildDecodingTable(const u16* lengths, u32 n, u32 s, const u16* base, const u8* extra, u32 tableSize,
                       TableEntry*& root, TableEntry*& chain, u32& width) {
    u32 endLength = n > 256 ? lengths[256] : MaxCodeLength;
    u32 count[MaxCodeLength + 1] = {};
    for (u32 i = 0; i < n; ++i) ++count[lengths[i]];
    if (count[0] == n) {
        root = nullptr;
        width = 0;
        return CodeComplete;
    }
    u32 shortest = 1, longest = MaxCodeLength;
    while (!count[shortest]) ++shortest;
    while (!count[longest]) --longest;
    if (width < shortest) width = shortest;
    if (width > longest) width = longest;

    // Count the unused codes of the longest length; they become fillers.
    i32 unused = 1 << shortest;
    for (u32 len = shortest; len < longest; ++len, unused <<= 1)
        if ((unused -= static_cast<i32>(count[len])) < 0) return CodeOversubscribed;
    if ((unused -= static_cast<i32>(count[longest])) < 0) return CodeOversubscribed;
    count[longest] += static_cast<u32>(unused);

    // Symbols with a code, by length, then by symbol number.
    u16 sorted[MaxSymbols];
    u32 offset[MaxCodeLength + 2];
    offset[1] = 0;
    for (u32 len = 1; len <= MaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
    u32 real = 0;
    for (u32 i = 0; i < n; ++i)
        if (lengths[i]) sorted[offset[lengths[i]]++] = static_cast<u16>(i), ++real;

    // Level h of the tables is kept at index h + 1, so that level -1 (above
    // the root) has width 0.
    TableEntry* table[MaxCodeLength + 2];
    u32 levelWidth[MaxCodeLength + 2];
    u32 levelPrefix[MaxCodeLength + 2];
    levelWidth[0] = 0;
    levelPrefix[1] = 0;
    i32 h = -1;
    u32 code = 0;     // current code, first bit in bit 0
    u32 above = 0;    // bits taken by the levels above the current table
    u32 next = 0;     // index in sorted of the next real symbol
    TableEntry entry = {OpInvalid, 0, 0, nullptr};
    for (u32 len = shortest; len <= longest; ++len) {
        for (u32 left = count[len]; left-- > 0;) {
            // Go down to a table that holds codes of this length.
            while (len > above + levelWidth[h + 1]) {
                above += levelWidth[h + 1];
                ++h;
                u32 limit = longest - above < width ? longest - above : width;
                u32 j = len - above;
                if ((1u << j) > left + 1) {
                    // Widen while the codes to come leave patterns unused.
                    u32 spare = (1u << j) - (left + 1);
                    for (;;) {
                        if (++j >= limit) break;
                        spare <<= 1;
                        if (spare <= count[above + j]) break;
                        spare -= count[above + j];
                    }
                }
                // Never reach past the end-of-block code from before it.
                if (above + j > endLength && above < endLength) j = endLength - above;
                levelWidth[h + 1] = j;
                TableEntry* made = MakeTable(j, chain);
                if (h == 0) root = made;
                else {
                    levelPrefix[h + 1] = code;
                    u32 parentWidth = levelWidth[h];
                    u32 index = (code & ((1u << above) - 1)) >> (above - parentWidth);
                    table[h][index] = {static_cast<u8>(OpLiteral + j), static_cast<u8>(parentWidth), 0, made};
                }
                table[h + 1] = made;
            }

            entry.Bits = static_cast<u8>(len - above);
            entry.Link = nullptr;
            if (next >= real) {
                entry.Op = OpInvalid;  // a filler keeps the Value of the code before it
            } else {
                u32 v = sorted[next++];
                if (v < s) {
                    entry.Op = v < 256 ? OpLiteral : OpEndOfBlock;
                    entry.Value = static_cast<u16>(v);
                } else if (v - s < tableSize) {
                    entry.Op = extra[v - s];
                    entry.Value = base[v - s];
                } else {
                    entry.Op = OpInvalid;
                }
            }
            TableEntry* current = table[h + 1];
            u32 size = 1u << levelWidth[h + 1];
            for (u32 at = code >> above; at < size; at += 1u << (len - above)) current[at] = entry;

            // Next code of this length, counting in reversed bit order.
            u32 bit = 1u << (len - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Back up over the tables that are full.
            while ((code & ((1u << above) - 1)) != levelPrefix[h + 1]) {
                --h;
                above -= levelWidth[h + 1];
            }
        }
    }
    width = levelWidth[1];
    return unused > 0 && longest != 1 ? CodeIncomplete : CodeComplete;
}
