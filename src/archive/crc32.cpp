#include "archive/crc32.h"

u32* CrcTable;
u32 RunningCrc;

void BuildCrcTable() {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[n] = c;
    }
}

u32 CrcUpdateByte(u8 byte, u32 crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

void CrcUpdateBuffer(const u8* bytes, i32 count, u32& crc) {
    u32 c = crc;
    for (i32 i = 0; i < count; ++i) c = CrcUpdateByte(bytes[i], c);
    crc = c;
}
