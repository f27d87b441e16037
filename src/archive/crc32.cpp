#include "archive/crc32.h"

u32* CrcTable;
u32 RunningCrc;

void BuildCrcTable() {
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        CrcTable[n] = c;
    }
    // Slice j: the register after a byte n followed by j zero bytes.
    for (u32 i = 256; i < CrcSlices * 256; ++i) CrcTable[i] = CrcUpdateByte(0, CrcTable[i - 256]);
}

u32 CrcUpdateByte(u8 byte, u32 crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

static u32 LoadLe32(const u8* p) {
    return p[0] | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24;
}

void CrcUpdateBuffer(const u8* bytes, i32 count, u32& crc) {
    static_assert(CrcSlices == 16, "the step below takes sixteen bytes");
    const u32* t = CrcTable;
    u32 c = crc;
    // Sixteen independent look-ups a step: the byte at position i of the step
    // goes through slice 15 - i. Only the first four depend on the register;
    // the rest are combined first so the chain from one step to the next stays
    // short. (Eight bytes a step, XORed in one long chain, ran at half the speed.)
    for (; count >= 16; count -= 16, bytes += 16) {
        u32 b = LoadLe32(bytes + 4), d = LoadLe32(bytes + 8), e = LoadLe32(bytes + 12);
        u32 later = ((t[11 * 256 + (b & 0xFF)] ^ t[10 * 256 + (b >> 8 & 0xFF)]) ^
                     (t[9 * 256 + (b >> 16 & 0xFF)] ^ t[8 * 256 + (b >> 24)])) ^
                    ((t[7 * 256 + (d & 0xFF)] ^ t[6 * 256 + (d >> 8 & 0xFF)]) ^
                     (t[5 * 256 + (d >> 16 & 0xFF)] ^ t[4 * 256 + (d >> 24)])) ^
                    ((t[3 * 256 + (e & 0xFF)] ^ t[2 * 256 + (e >> 8 & 0xFF)]) ^
                     (t[1 * 256 + (e >> 16 & 0xFF)] ^ t[e >> 24]));
        u32 a = LoadLe32(bytes) ^ c;
        c = later ^ ((t[15 * 256 + (a & 0xFF)] ^ t[14 * 256 + (a >> 8 & 0xFF)]) ^
                     (t[13 * 256 + (a >> 16 & 0xFF)] ^ t[12 * 256 + (a >> 24)]));
    }
    for (; count > 0; --count) c = CrcUpdateByte(*bytes++, c);
    crc = c;
}
