/*
 * Hands out the entry's bits from a buffered chunk of the archive. NeedBits pulls bytes through
 * NextByte, which keeps count of CompressedLeft and of requests past the end.
 */
#include "inflate/bit_input.h"

#include "archive/archive_input.h"

u8* InputBuffer;
u16 InputPos;
DWORD InputFill;
u32 BitBuffer;
u16 BitCount;
u32 BytesPastEnd;
bool DataRanOut;
const u16 BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                         0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

i32 NextInputByte() {
    if (InputPos >= InputFill) {
        DWORD want = CompressedLeft < static_cast<i32>(InputChunkSize) ? static_cast<DWORD>(CompressedLeft)
                                                                       : InputChunkSize;
        InputFill = ReadArchive(InputBuffer, want);
        InputPos = 0;
        if (InputFill == 0) {
            CompressedLeft = 0;
            return -1;
        }
    }
    return InputBuffer[InputPos++];
}

i32 NextByte() {
    i32 byte = -1;
    if (CompressedLeft > 0) {
        byte = NextInputByte();
        // Counted after the fetch, because a refill sizes its read by CompressedLeft: with 1 left,
        // counting first would request 0 bytes.
        --CompressedLeft;
    }
    if (byte < 0) ++BytesPastEnd;
    return byte;
}

void NeedBits(u32 n, u32& bits, u32& count) {
    while (count < n) {
        // A -1 sets every bit from count upward.
        bits |= static_cast<u32>(NextByte()) << count;
        count += 8;
    }
}

void DropBits(u32 n, u32& bits, u32& count) {
    bits >>= n;
    count -= n;
}

u32 ReadBits(u32 n, u32& bits, u32& count) {
    NeedBits(n, bits, count);
    u32 field = bits & BitMask[n];
    DropBits(n, bits, count);
    return field;
}

// With one byte past the end and count 5, 8 > 5: three bits that were never in the data have been
// used.
bool RanPastEnd(u32 count) { return BytesPastEnd > MaxBytesPastEnd || BytesPastEnd * 8 > count; }
