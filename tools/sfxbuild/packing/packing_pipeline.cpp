#include "sfxbuild/packing/packing_pipeline.h"

namespace sfxtools {

// Pieces a worker may pack ahead of the caller: many small files keep every
// worker busy behind one large piece, and the bytes ahead stay within a few
// pieces per worker.
constexpr size_t PiecesAheadPerJob = 64;
constexpr uint64_t PieceBytesAheadPerJob = 4 * PieceSize;

PackingPipeline::PackingPipeline(const FolderListing& listing, int level, unsigned jobs)
    : listing_(listing), jobs_(PlanPieces(listing)) {
    if (jobs == 0) jobs = platform::ProcessorCount();
    if (jobs == 1) {
        own_ = std::make_unique<PieceCompressor>(level);
        ready_ = own_->Ready();
        return;
    }
    slots_.resize(PiecesAheadPerJob * jobs);
    byteLimit_ = PieceBytesAheadPerJob * jobs;
    for (unsigned i = 0; i < jobs && ready_; ++i) {
        workers_.push_back(std::unique_ptr<Worker>(new Worker{this, PieceCompressor(level), {}}));
        Worker& worker = *workers_.back();
        ready_ = worker.compressor.Ready() && worker.thread.Start(Work, &worker);
    }
}

PackingPipeline::~PackingPipeline() {
    {
        platform::Locked lock(mutex_);
        stopping_ = true;
        changed_.WakeAll();
    }
    workers_.clear();  // joins
}

// The job next in line may always start, so that a piece larger than the
// byte limit still goes.
bool PackingPipeline::MayStart(size_t job) const {
    return job < jobs_.size() && job < taken_ + slots_.size() &&
           (job == taken_ || aheadBytes_ + jobs_[job].length <= byteLimit_);
}

void PackingPipeline::Work(void* context) {
    auto& worker = *static_cast<Worker*>(context);
    PackingPipeline& self = *worker.pipeline;
    platform::Locked lock(self.mutex_);
    for (;;) {
        while (!self.stopping_ && !self.MayStart(self.started_)) {
            if (self.started_ == self.jobs_.size()) return;
            self.changed_.Wait(self.mutex_);
        }
        if (self.stopping_) return;
        size_t index = self.started_++;
        const PieceJob& job = self.jobs_[index];
        self.aheadBytes_ += job.length;
        self.mutex_.Unlock();
        PackedPiece piece = worker.compressor.Pack(self.listing_.files[job.file], job);
        self.mutex_.Lock();
        self.slots_[index % self.slots_.size()] = std::move(piece);
        self.changed_.WakeAll();
    }
}

bool PackingPipeline::Next(PackedPiece* piece) {
    if (taken_ == jobs_.size()) return false;
    if (own_) {
        const PieceJob& job = jobs_[taken_++];
        *piece = own_->Pack(listing_.files[job.file], job);
        return true;
    }
    platform::Locked lock(mutex_);
    std::optional<PackedPiece>& slot = slots_[taken_ % slots_.size()];
    while (!slot) changed_.Wait(mutex_);
    *piece = std::move(*slot);
    slot.reset();
    aheadBytes_ -= piece->job.length;
    ++taken_;
    changed_.WakeAll();
    return true;
}

}  // namespace sfxtools
