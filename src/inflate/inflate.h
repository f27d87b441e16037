// The Deflate decoder's entry point.
#pragma once
#include "runtime/types.h"

// Decodes CompressedLeft bytes at the archive cursor into OutputHandle,
// advancing RunningCrc over every byte written.
void InflateEntry();

// Between these two calls, InflateEntry keeps its buffers (InputBuffer is
// set) and the fixed codes from one entry to the next instead of getting and
// giving back 128 KiB and building the codes for each: a run of many small
// entries would spend more on the heap than on decoding.
void HoldDecoderBuffers();
void DropDecoderBuffers();

// After InflateEntry: of the CompressedLeft bytes it was given, how many lie
// behind the first whole byte the Deflate stream did not use; -1 when the
// stream did not end within them. A descriptor behind the data starts there.
extern i32 BytesAfterStream;
// Every global above, for code that must reset them all (the tests walk it).
#define INFLATE_GLOBALS(X) X(BytesAfterStream)
