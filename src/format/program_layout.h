// The shape of a self-extracting program: the stub image, then the archive.
// The stub, the builder and the test scripts all take these numbers from here.
#pragma once
#include <stdint.h>

// Length of the padded stub image: the first local header of the archive
// lies at this offset of the program.
constexpr uint32_t StubImageSize = 31744;

// Programs must stay below 2 GiB: the stub seeks with signed 32-bit
// distances from the start of its own file, so nothing at or past this
// offset is reachable.
constexpr uint64_t ProgramSizeLimit = uint64_t{1} << 31;

// A program file of 4 GiB or more is refused before anything else: its size
// does not fit the 32 bits the stub counts in. The stub shows this text and
// `sfxbuild inspect` gives it as the stub's verdict.
constexpr char ProgramTooLargeText[] = "Unsupported archive: the program is 4 GiB or more.";
