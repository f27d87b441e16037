// How the walk over the local headers judges one entry: whether its header
// knows where the data ends, which data descriptor follows the data, and
// whether what was written agrees with every record of the entry. Shared by
// the stub's extraction and the tools that predict it.
#pragma once
#include "format/central_directory.h"

// Flag bit 3 with a compressed size of 0: the header leaves the sizes to a
// descriptor behind the data, so only the central directory, or the end of a
// Deflate stream, tells where the data ends.
bool SizesAfterData(const LocalHeaderRecord& header);

// Longest data descriptor: signature, CRC and two 8-byte sizes.
constexpr u32 MaxDescriptorSize = 24;

// Length of the data descriptor at `bytes` (`available` of them read) that
// states exactly `facts`, in any of its four forms (with or without its
// signature, 4- or 8-byte sizes); 0 when none does.
u32 DescriptorStating(const u8* bytes, u32 available, const EntryFacts& facts);

// The verdict on an entry whose data gave `actual` (CRC and size of what was
// written, compressed bytes its data took). Without flag bit 3 the header's
// CRC and size decide. With it, the descriptor at `descriptor` must state
// `actual`, as must the central directory's facts (`central`, when it was
// looked up) and every field of the header that is not left 0.
// `descriptorLength` receives how far the next header lies behind the data.
bool EntryIntact(const LocalHeaderRecord& header, const EntryFacts* central, const u8* descriptor, u32 available,
                 const EntryFacts& actual, u32& descriptorLength);
