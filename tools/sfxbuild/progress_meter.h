// The packing progress for a person at a terminal: files and bytes done and
// the rate, redrawn in place on the error stream at most a few times a
// second. Silent when the stream is not a terminal or the user asked for quiet.
#pragma once
#include <chrono>
#include <cstdint>
#include <ostream>

namespace sfxbuild {

class ProgressMeter {
public:
    ProgressMeter(std::ostream& err, bool shown, uint64_t totalFiles, uint64_t totalBytes);
    ~ProgressMeter() { Finish(); }
    // One more file packed, of `bytes` bytes.
    void FileDone(uint64_t bytes);
    // Clears the line, so what follows starts on a clean one.
    void Finish();

private:
    void Draw();

    std::ostream& err_;
    bool shown_;
    uint64_t totalFiles_, totalBytes_, files_ = 0, bytes_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawn_ = false;
};

}  // namespace sfxbuild
