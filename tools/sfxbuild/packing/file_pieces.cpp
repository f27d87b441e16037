/*
 * Cuts listed files into pieces and packs each one without needing the result of another.
 * PlanPieces fixes the cuts from the listed sizes alone; Pack then opens the file anew for each
 * piece, reads it together with the dictionary before it, and compares what it finds with the
 * listing. Checksums of the dictionary and of the piece's tail go out with the result, so that
 * neighbouring pieces can be matched afterwards. A compressor reuses its zlib state and input
 * buffer, so one object must not pack two pieces at the same time.
 */
#include "sfxbuild/packing/file_pieces.h"

#include "sfxbuild/packing/entry_mode.h"

namespace sfxtools {

std::vector<PieceJob> PlanPieces(const FolderListing& listing) {
    std::vector<PieceJob> jobs;
    for (size_t i = 0; i < listing.files.size(); ++i) {
        const FolderFile& f = listing.files[i];
        uint64_t size = f.folder ? 0 : f.size;
        uint64_t offset = 0;
        // The body runs once even for size 0, so empty files and folders get a piece that is both
        // first and last. A file of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB; one of exactly 2 MiB
        // gives two, with no empty piece after them.
        do {
            uint64_t length = std::min(PieceSize, size - offset);
            jobs.push_back({i, offset, length, offset == 0, offset + length == size});
            offset += length;
        } while (offset < size);
    }
    return jobs;
}

PieceCompressor::PieceCompressor(int level) : level_(level) {
    // The negative window size asks zlib for raw Deflate data without its own header and checksum,
    // as ZIP entries hold it. Level 0 never sets up zlib, and the destructor relies on the same
    // test.
    ok_ = level == 0 || deflateInit2(&z_, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
}

PieceCompressor::~PieceCompressor() {
    if (level_ > 0 && ok_) deflateEnd(&z_);
}

bool PieceCompressor::Deflate(const uint8_t* dictionary, size_t dictionarySize, const uint8_t* data, size_t size,
                              bool last, std::string* out) {
    // Drops the previous piece's history and counters but keeps the allocated memory; the
    // dictionary can only be set on a fresh stream.
    deflateReset(&z_);
    if (dictionarySize > 0 && deflateSetDictionary(&z_, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK)
        return false;
    // The bound covers a finished stream; a sync flush adds its empty block.
    out->resize(deflateBound(&z_, size) + 16);
    z_.next_in = const_cast<uint8_t*>(data);
    z_.avail_in = static_cast<uInt>(size);
    z_.next_out = reinterpret_cast<Bytef*>(out->data());
    z_.avail_out = static_cast<uInt>(out->size());
    int status = ::deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush is complete only if output space is left over; a full buffer could mean that
    // zlib still holds bytes back.
    bool done = last ? status == Z_STREAM_END : status == Z_OK && z_.avail_in == 0 && z_.avail_out > 0;
    out->resize(z_.total_out);
    return done;
}

PackedPiece PieceCompressor::Pack(const FolderFile& file, const PieceJob& job) {
    PackedPiece piece;
    piece.job = job;
    if (file.folder) return piece;
    auto fail = [&](const std::string& message) {
        piece.error = message;
        return piece;
    };
    platform::FileFacts facts;
    platform::FileHandle fd = platform::OpenForReading(file.path, &facts);
    if (fd == platform::NoFile) return fail("cannot open '" + file.display + "'");
    if (job.first) piece.facts = facts;
    uint64_t dictionary = std::min(job.offset, DictionarySize);
    // One buffer holds the dictionary and the piece back to back: the piece at offset 1 MiB is
    // read from 32 KiB earlier.
    input_.resize(static_cast<size_t>(dictionary + job.length));
    bool read = true, failed = false;
    if (job.offset == 0) {
        // Sequential reads: the usual case of a small file, and the fewest calls.
        for (size_t have = 0; read && have < input_.size();) {
            int64_t n = platform::ReadSome(fd, input_.data() + have, input_.size() - have);
            // Zero means the file ended before its listed size, which is reported below as a
            // change; a negative count is a read error.
            read = n > 0;
            failed = n < 0;
            have += read ? static_cast<size_t>(n) : 0;
        }
    } else {
        read = platform::ReadAllAt(fd, job.offset - dictionary, input_.data(), input_.size());
    }
    // A file that grew or shrank since it was listed would give a piece of
    // another size, or a stream that stops short.
    uint8_t beyond;
    // Tries for one byte past the listed end. The first piece was read sequentially, so the file
    // position already stands there; later pieces need an explicit offset.
    bool longer = job.last && (job.offset == 0 ? platform::ReadSome(fd, &beyond, 1) != 0
                                               : platform::ReadAllAt(fd, job.offset + job.length, &beyond, 1));
    platform::CloseFile(fd);
    if (failed) return fail("cannot read '" + file.display + "'");
    if (!read || longer || (job.first && facts.size != file.size))
        return fail("'" + file.display + "' changed while it was being read");

    const uint8_t* data = input_.data() + dictionary;
    if (job.first)
        piece.looksExecutable =
            LooksExecutable(file.display, std::string_view(reinterpret_cast<const char*>(data),
                                                           std::min<uint64_t>(job.length, ExecutableHeadSize)));
    piece.crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(job.length)));
    piece.dictionaryCrc = static_cast<uint32_t>(crc32(0, input_.data(), static_cast<uInt>(dictionary)));
    if (!job.last) {
        uint64_t tail = std::min(job.length, DictionarySize);
        piece.tailCrc = static_cast<uint32_t>(crc32(0, data + job.length - tail, static_cast<uInt>(tail)));
    }
    bool whole = job.first && job.last;
    if (level_ > 0 && job.length > 0) {
        if (!Deflate(input_.data(), dictionary, data, job.length, job.last, &piece.data)) return fail("zlib cannot deflate '" + file.display + "'");
        piece.deflated = true;
        // A file of one piece is stored when Deflate does not shrink it; a
        // larger one is judged as a whole once all its pieces are in.
        if (whole && piece.data.size() >= job.length) piece.deflated = false;
    }
    if (!piece.deflated) piece.data.assign(reinterpret_cast<const char*>(data), job.length);
    return piece;
}

}  // namespace sfxtools
