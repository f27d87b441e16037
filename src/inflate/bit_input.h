// Bit input of the Deflate decoder: the entry's compressed bytes, read from
// the archive in chunks and handed out least significant bit first.
#pragma once
#include "platform/win.h"
#include "runtime/types.h"

constexpr u32 InputChunkSize = 32768;  // largest read from the archive
// A valid stream looks ahead at most 13 bits past its last code (a table
// lookup of up to 15 bits that starts two bits before the end), so it never
// asks for more than this many bytes beyond its end.
constexpr u32 MaxBytesPastEnd = 2;

extern u8* InputBuffer;     // chunk of compressed data last read from the archive
extern u16 InputPos;        // index in InputBuffer of the next byte to hand out
extern DWORD InputFill;     // bytes the last read placed in InputBuffer
extern u32 BitBuffer;       // bits fetched and not yet used; bit 0 is next
extern u16 BitCount;        // valid bits at the bottom of BitBuffer
extern u32 BytesPastEnd;    // bytes asked for after the compressed data ran out
extern bool DataRanOut;     // the entry ends: a Huffman block ran past the end of the data, or damage zlib stops at
// Every global above, for code that must reset them all (the tests walk it).
#define BIT_INPUT_GLOBALS(X) X(InputBuffer) X(InputPos) X(InputFill) X(BitBuffer) X(BitCount) X(BytesPastEnd) X(DataRanOut)
extern const u16 BitMask[17];  // entry n is 2^n - 1

// Next compressed byte from the input buffer, refilling it from the archive;
// -1 when the archive delivers nothing more.
i32 NextInputByte();
// Next compressed byte of the entry, or -1 once its data is used up.
i32 NextByte();
// Tops the working bit buffer up to at least n bits (n <= 16); past the end
// of the data every bit fetched is 1.
void NeedBits(u32 n, u32& bits, u32& count);
void DropBits(u32 n, u32& bits, u32& count);
// True when the bits used so far, `count` of those fetched being still
// unused, reach past the end of the data, or when more bytes were asked for
// past the end than a valid stream ever asks for.
bool RanPastEnd(u32 count);
// NeedBits, the low n bits, DropBits.
u32 ReadBits(u32 n, u32& bits, u32& count);
