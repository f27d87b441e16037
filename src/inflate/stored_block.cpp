#include "inflate/stored_block.h"

#include "archive/archive_input.h"
#include "inflate/bit_input.h"
#include "inflate/block_codes.h"
#include "inflate/output_window.h"
#include "platform/win.h"

void CopyStoredBlock() {
    u32 bits = BitBuffer, count = BitCount, pos = WindowPos;
    DropBits(count & 7, bits, count);
    u32 length = ReadBits(16, bits, count);
    // NLEN must be LEN's complement (RFC 1951 3.2.4); zlib refuses the block
    // otherwise, and so does the entry: nothing of it is taken, and the entry
    // ends damaged. LEN and NLEN cut off by the end of the data are no damage:
    // the copy below ends the entry as the data runs out.
    if ((ReadBits(16, bits, count) ^ length) != 0xFFFF && !RanPastEnd(count)) {
        EntryDamaged = DataRanOut = true;
        length = 0;
    }
    while (length > 0) {
        u32 run = InputFill - InputPos;
        if (count == 0 && run > 0 && !ByteByByteDecoding()) {
            // The bit buffer is empty, so the bytes come straight from the
            // input buffer, as many as the block, the chunk and the window allow.
            if (run > length) run = length;
            if (run > WindowSize - pos) run = WindowSize - pos;
            CopyBytes(OutputWindow + pos, InputBuffer + InputPos, run);
            InputPos = static_cast<u16>(InputPos + run);
            CompressedLeft -= static_cast<i32>(run);
            pos += run;
            length -= run;
        } else {
            // Bytes still in the bit buffer, or a refill. A byte made of the
            // 1-bits that stand in past the end of the data is no data: the
            // block, and with it the entry, ends with the bytes that exist.
            NeedBits(8, bits, count);
            if (BytesPastEnd * 8 + 8 > count) {
                DataRanOut = true;
                break;
            }
            OutputWindow[pos++] = static_cast<u8>(ReadBits(8, bits, count));
            --length;
        }
        if (pos == WindowSize) {
            FlushFullWindow();
            pos = 0;
        }
    }
    BitBuffer = bits;
    BitCount = static_cast<u16>(count);
    WindowPos = static_cast<u16>(pos);
}
