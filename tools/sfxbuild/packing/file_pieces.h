// A folder's files cut into pieces that compress independently, and the
// packing of one piece. A file up to PieceSize is one piece, deflated at
// once and kept as it is when Deflate does not shrink it. A larger file is
// cut every PieceSize bytes; each piece is deflated on its own, primed with
// the 32 KiB before it as its dictionary, and ends with a sync flush (an
// empty stored block, byte-aligned, not final) except the last, which ends
// the stream: joined, the pieces are one Deflate stream, nearly as small as
// one made in a single pass. Where a file is cut depends on its size only,
// so the bytes do not depend on how many threads pack the pieces.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform/system.h"
#include "sfxbuild/packing/folder_listing.h"

namespace sfxtools {

// Large enough that the flush and the fresh Huffman tables at each cut cost
// nothing measurable, small enough that a few pieces per thread in flight
// keep the memory small.
constexpr uint64_t PieceSize = 1 << 20;
// Deflate's window: all the history a piece can refer to.
constexpr uint64_t DictionarySize = 32 * 1024;
static_assert(PieceSize > DictionarySize);

struct PieceJob {
    size_t file = 0;       // index in the listing
    uint64_t offset = 0;   // of the piece in the file
    uint64_t length = 0;
    bool first = true, last = true;
};

// Every piece of every listed entry, in the archive's order (a folder entry
// is one empty piece).
std::vector<PieceJob> PlanPieces(const FolderListing& listing);

struct PackedPiece {
    PieceJob job;
    std::string error;            // empty when packed
    platform::FileFacts facts;    // of the file, with its first piece
    bool looksExecutable = false; // with its first piece: a program or script by its first bytes and name
    uint32_t crc = 0;             // CRC-32 of the piece's bytes
    // CRC-32 of the dictionary the piece was deflated with, and of the last
    // DictionarySize bytes of the piece (the next one's dictionary): a file
    // rewritten between two pieces gives a dictionary that is not the bytes
    // before it, and a stream that decodes to something else.
    uint32_t dictionaryCrc = 0, tailCrc = 0;
    bool deflated = false;        // `data` is Deflate output, not the bytes as read
    std::string data;
};

// Deflate state kept by one thread from piece to piece.
class PieceCompressor {
public:
    explicit PieceCompressor(int level);
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;
    bool Ready() const { return ok_; }
    // Reads and packs one piece of `file`.
    PackedPiece Pack(const FolderFile& file, const PieceJob& job);

private:
    bool Deflate(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* data, size_t size, bool last,
                 std::string* out);

    int level_;
    bool ok_ = true;
    z_stream z_{};
    std::vector<uint8_t> input_;  // the dictionary, then the piece
};

}  // namespace sfxtools
