// Packs a folder's pieces on worker threads and hands them back in the
// archive's order. With one job the caller's thread packs each piece when it
// asks for it; with more, that many workers pack ahead, at most a bounded
// number of pieces and bytes ahead of the one the caller waits for, so the
// memory stays small however large the files are.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "common/platform/threads.h"
#include "sfxbuild/packing/file_pieces.h"

namespace sfxtools {

class PackingPipeline {
public:
    // `jobs` threads (0: one per processor).
    PackingPipeline(const FolderListing& listing, int level, unsigned jobs);
    // Stops the workers (a build that fails leaves pieces unasked).
    ~PackingPipeline();
    PackingPipeline(const PackingPipeline&) = delete;
    PackingPipeline& operator=(const PackingPipeline&) = delete;

    bool Ready() const { return ready_; }
    // The next piece in order, false after the last.
    bool Next(PackedPiece* piece);

private:
    // A thread and the Deflate state it keeps.
    struct Worker {
        PackingPipeline* pipeline;
        PieceCompressor compressor;
        platform::Thread thread;
    };
    static void Work(void* worker);
    bool MayStart(size_t job) const;

    const FolderListing& listing_;
    std::vector<PieceJob> jobs_;
    bool ready_ = true;
    std::unique_ptr<PieceCompressor> own_;  // with one job
    std::vector<std::unique_ptr<Worker>> workers_;

    // Shared with the workers, under mutex_.
    platform::Mutex mutex_;
    platform::Condition changed_;
    std::vector<std::optional<PackedPiece>> slots_;  // job i's piece in slot i % size, until taken
    size_t started_ = 0;      // jobs handed to workers
    size_t taken_ = 0;        // pieces given to the caller
    uint64_t aheadBytes_ = 0; // bytes of the pieces started and not yet taken
    uint64_t byteLimit_ = 0;
    bool stopping_ = false;
};

}  // namespace sfxtools
