// Deflate blocks: the block header, fixed and dynamic Huffman blocks.
#pragma once
#include "inflate/huffman_table.h"

// Length symbols 257..287: base lengths and extra bits; 286 and 287 are invalid (Op 99).
constexpr u32 LengthSymbols = 31;
// Distance symbols 0..29; 30 and 31 have no entry and are invalid.
constexpr u32 DistanceSymbols = 30;
constexpr u32 CodeLengthSymbols = 19;
extern const u16 LengthBase[LengthSymbols];
extern const u8 LengthExtra[LengthSymbols];
extern const u16 DistanceBase[DistanceSymbols];
extern const u8 DistanceExtra[DistanceSymbols];
extern const u8 CodeLengthOrder[CodeLengthSymbols];  // order of the code-length code lengths in a dynamic header

// Requested root widths.
constexpr u32 FixedLitWidth = 7, FixedDistWidth = 5;
constexpr u32 DynamicLitWidth = 9, DynamicDistWidth = 6, CodeLengthWidth = 7;

// The fixed codes, built at the first fixed block and kept as long as the
// decoder's buffers (inflate.h); Root null until then.
extern BuiltCode FixedLitTable;   // fixed literal/length code
extern BuiltCode FixedDistTable;  // fixed distance code
// Every global above, for code that must reset them all (the tests walk it).
#define BLOCK_DECODER_GLOBALS(X) X(FixedLitTable) X(FixedDistTable)

// Decodes one block and sets `final` to its BFINAL bit (1 as well when the
// data ran out inside a Huffman block).
void DecodeBlock(u32& final);
void DecodeFixedBlock();
void DecodeDynamicBlock();
