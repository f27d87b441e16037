// Output window of the Deflate decoder: every decoded byte lands here, serves
// as the dictionary of back-references, and goes to the output file and the
// CRC each time the window fills.
//
// The window of the data model is a ring of WindowSize bytes. Here it is kept
// unrolled: OutputWindow is one of WindowSlots consecutive windows, and the
// window that came before it lies just below it, so a back-reference of up to
// WindowSize bytes is always a plain pointer step backwards. Invariant: the
// ring holds OutputWindow[i] for i < WindowPos and OutputWindow[i - WindowSize]
// for i >= WindowPos. Bytes above WindowPos in OutputWindow are scratch: the
// fast copies may run up to 7 bytes past their end, never past the window's.
#pragma once
#include "runtime/types.h"

constexpr u32 WindowSize = 32768;
constexpr u32 WindowSlots = 3;  // the window before, and two to fill before sliding back
constexpr u32 WindowBytes = WindowSlots * WindowSize;
static_assert(WindowSlots >= 2, "a window needs its predecessor below it");

extern u8* WindowMemory;  // the WindowSlots windows in one allocation
extern u8* OutputWindow;  // window being filled; its predecessor lies just below it
extern u16 WindowPos;     // next byte of OutputWindow to fill = bytes not yet written out
// Every global above, for code that must reset them all (the tests walk it).
#define OUTPUT_WINDOW_GLOBALS(X) X(WindowMemory) X(OutputWindow) X(WindowPos)

// Writes the first `count` bytes of OutputWindow to OutputHandle and adds
// the bytes written into RunningCrc.
void FlushWindow(u32 count);
// Writes out a full window and moves on to the next one; the caller's window
// position becomes 0 and its copy of OutputWindow must be reloaded.
void FlushFullWindow();
// After a failed block: the ring keeps what the block wrote up to `reached`,
// while WindowPos stays at the block's save point. Makes both halves of the
// unrolled window agree with the ring again.
void RewindWindow(u32 reached);
// Moves `count` bytes forward between non-overlapping places.
void CopyBytes(u8* to, const u8* from, u32 count);
