// The Deflate decoder's entry point.
#pragma once
#include "runtime/types.h"

// Decodes CompressedLeft bytes at the archive cursor into OutputHandle,
// advancing RunningCrc over every byte written.
void InflateEntry();

// After InflateEntry: of the CompressedLeft bytes it was given, how many lie
// behind the first whole byte the Deflate stream did not use; -1 when the
// stream did not end within them. A descriptor behind the data starts there.
extern i32 BytesAfterStream;
// Every global above, for code that must reset them all (the tests walk it).
#define INFLATE_GLOBALS(X) X(BytesAfterStream)
