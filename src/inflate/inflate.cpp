#include "inflate/inflate.h"

#include "archive/archive_input.h"
#include "inflate/bit_input.h"
#include "inflate/block_decoder.h"
#include "inflate/output_window.h"
#include "runtime/memory.h"

i32 BytesAfterStream;

void HoldDecoderBuffers() {
    InputBuffer = static_cast<u8*>(Allocate(InputChunkSize));
    WindowMemory = static_cast<u8*>(Allocate(WindowBytes));
}

static void DropFixedCodes() {
    FreeTableChain(FixedLitTable.Chain);
    FreeTableChain(FixedDistTable.Chain);
    FixedLitTable = FixedDistTable = {nullptr, nullptr, 0};
}

void DropDecoderBuffers() {
    Release(InputBuffer);
    Release(WindowMemory);
    InputBuffer = WindowMemory = OutputWindow = nullptr;
    DropFixedCodes();
}

void InflateEntry() {
    InputPos = 0;
    InputFill = 0;
    WindowPos = 0;
    BitCount = 0;
    BitBuffer = 0;
    BytesPastEnd = 0;
    DataRanOut = false;
    bool held = InputBuffer != nullptr;
    if (!held) HoldDecoderBuffers();
    // No distance reaches before the entry's first byte (block_codes refuses
    // it), so no byte of the window is read before this entry wrote it: the
    // buffers need no clearing, and nothing of an earlier entry shows through.
    OutputWindow = WindowMemory + WindowSize;

    u32 final;
    do DecodeBlock(final);
    while (!final);
    if (WindowPos > 0) FlushWindow(WindowPos);
    WindowPos = 0;
    // Whole bytes still in the bit buffer were fetched ahead of need.
    BytesAfterStream = DataRanOut ? -1 : CompressedLeft + BitCount / 8;

    // The fixed codes, once built, stay with the buffers: building them (a
    // root and its many small sub-tables) cost a small entry more than
    // decoding it.
    if (!held) DropDecoderBuffers();
}
