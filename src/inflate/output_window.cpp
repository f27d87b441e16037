#include "inflate/output_window.h"

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "platform/win.h"

u8* WindowMemory;
u8* OutputWindow;
u16 WindowPos;

void CopyBytes(u8* to, const u8* from, u32 count) {
    // Word moves: the stub has no C library memcpy to lean on.
    for (; count >= sizeof(size_t); count -= sizeof(size_t), to += sizeof(size_t), from += sizeof(size_t)) {
        size_t word;
        __builtin_memcpy(&word, from, sizeof word);
        __builtin_memcpy(to, &word, sizeof word);
    }
    while (count--) *to++ = *from++;
}

void FlushWindow(u32 count) {
    DWORD written = WriteOutput(OutputWindow, count);
    // Only what reached the file counts: a short write must fail the check.
    CrcUpdateBuffer(OutputWindow, static_cast<i32>(written), RunningCrc);
}

void FlushFullWindow() {
    FlushWindow(WindowSize);
    OutputWindow += WindowSize;
    if (OutputWindow == WindowMemory + WindowSlots * WindowSize) {
        // Out of slots: the window just written becomes the first slot again.
        CopyBytes(WindowMemory, OutputWindow - WindowSize, WindowSize);
        OutputWindow = WindowMemory + WindowSize;
    }
}

void RewindWindow(u32 reached) {
    u8* window = OutputWindow;
    u8* before = window - WindowSize;
    if (reached > WindowPos)
        CopyBytes(before + WindowPos, window + WindowPos, reached - WindowPos);
    else
        CopyBytes(window + reached, before + reached, WindowPos - reached);
}
