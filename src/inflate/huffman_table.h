// Huffman decoding tables: a canonical code, given by its code lengths, as a
// root table indexed by the next `width` bits of the stream and sub-tables for
// the longer codes, level by level.
#pragma once
#include "runtime/types.h"

// One slot of a table.
//   Op     0..13  length or distance symbol: Value is its base, Op the number
//                 of extra bits that follow the code
//          15     end of block (literal/length symbol 256)
//          16     literal: Value is the symbol (a byte, or a code-length symbol 0..18)
//          16+j   link: the code goes on in the sub-table Link, indexed by the next j bits
//          99     invalid: no symbol has this bit pattern
//   Bits   stream bits this entry accounts for at its level (for a link: the
//          width of the table that holds it)
//   Value  literal, symbol or base value
//   Link   sub-table of a link; in a table's header slot, the next older table of the chain
// A table of width j is 2^j entries preceded by one header slot; a pointer to
// a table points at its first entry.
struct TableEntry {
    u8 Op;
    u8 Bits;
    u16 Value;
    TableEntry* Link;
};

constexpr u8 OpEndOfBlock = 15;
constexpr u8 OpLiteral = 16;
constexpr u8 OpInvalid = 99;
constexpr u32 MaxCodeLength = 16;  // longest length the builder accepts (Deflate uses 15)
constexpr u32 MaxSymbols = 288;

// What a caller keeps of a built code.
struct BuiltCode {
    TableEntry* Root;   // null for a code without symbols
    TableEntry* Chain;  // newest table of the build; FreeTableChain releases them all
    u32 Width;          // root width, 0 for a code without symbols
};

enum BuildResult : i32 { CodeComplete = 0, CodeIncomplete = 1, CodeOversubscribed = 2 };

// Builds the tables for n code lengths (0 = no code). Symbols below s decode
// as themselves (Op 16 below 256, else 15); symbol v >= s as extra[v - s] /
// base[v - s], or invalid when v - s >= tableSize. `width` is the requested
// root width on entry and the actual one on return. New tables are pushed on
// `chain`. Over-subscribed lengths make nothing and leave `root` as it was.
i32 BuildDecodingTable(const u16* lengths, u32 n, u32 s, const u16* base, const u8* extra, u32 tableSize,
                       TableEntry*& root, TableEntry*& chain, u32& width);
// Releases every table of the chain that starts at `head`.
void FreeTableChain(TableEntry* head);
