// The stub's walk over the local headers, repeated over an archive in memory
// with the stub's own step logic (src/format): where it finds headers, where
// each entry's data ends, how it judges each entry, and how the run ends.
// Only what depends on what the destination held before, and on its disk,
// is left out: what the archive's own entries make there is not.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/zip/zip_reader.h"

namespace sfxtools {

struct StubWalk {
    std::vector<uint64_t> headers;  // local headers reached, as offsets in the archive
    bool passed = false;            // the run ends with "CRC validation passed ..."
    // Why not: the stub's message that ends the run early, or the entries
    // that fail their check ("CRC validation failed").
    std::string verdict;
};

// Walks `archive` as the stub does when it lies behind `stubSize` bytes of
// stub image.
StubWalk WalkLikeStub(ByteSpan archive, uint32_t stubSize);

}  // namespace sfxtools
