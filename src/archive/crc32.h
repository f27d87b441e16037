// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, preset all ones,
// final complement.
#pragma once
#include "runtime/types.h"

// Storage of the table: 256 entries and four bytes to spare.
constexpr u32 CrcTableBytes = 1028;

extern u32* CrcTable;    // 256 entries, built once at start, read only afterwards
extern u32 RunningCrc;   // register of the entry being extracted (not complemented)

void BuildCrcTable();
u32 CrcUpdateByte(u8 byte, u32 crc);
// Advances `crc` over `count` bytes; a count of zero or less changes nothing.
void CrcUpdateBuffer(const u8* bytes, i32 count, u32& crc);
