// The codes of a Huffman-coded block: literals, lengths with their distances,
// and the end-of-block code, decoded into the output window.
#pragma once
#include "inflate/huffman_table.h"

enum CodesResult : i32 { CodesEnded = 0, CodesInvalid = 1 };

// Decodes codes up to the end-of-block code (CodesEnded; the bit buffer and
// the window position are saved) or an invalid code (CodesInvalid; the saved
// state stays at the start of the block's codes). When the block runs past
// the end of the data, DataRanOut is set and the output of the codes that lie
// wholly within the data is kept; so it is, with EntryDamaged, at a distance
// before the entry's first byte. An invalid code sets EntryDamaged too.
i32 DecodeBlockCodes(const BuiltCode& literals, const BuiltCode& distances);
