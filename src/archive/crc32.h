// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, preset all ones,
// final complement.
#pragma once
#include "runtime/types.h"

// CrcTable holds CrcSlices tables of 256 entries, built at start: slice 0 is
// the byte table; slice j advances a byte that lies j positions further back,
// so CrcUpdateBuffer can take CrcSlices bytes a step.
constexpr u32 CrcSlices = 16;
// Storage of the tables and four bytes to spare.
constexpr u32 CrcTableBytes = CrcSlices * 256 * 4 + 4;

extern u32* CrcTable;    // CrcSlices x 256 entries, built once at start, read only afterwards
extern u32 RunningCrc;   // register of the entry being extracted (not complemented)
// Every global above, for code that must reset them all (the tests walk it).
#define CRC32_GLOBALS(X) X(CrcTable) X(RunningCrc)

void BuildCrcTable();
u32 CrcUpdateByte(u8 byte, u32 crc);
// Advances `crc` over `count` bytes; a count of zero or less changes nothing.
void CrcUpdateBuffer(const u8* bytes, i32 count, u32& crc);
