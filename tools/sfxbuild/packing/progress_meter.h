// The packing progress: bytes and files done, the share of the input, the
// rate and the time left, moved on with every piece written (so inside large
// files too). At a terminal one line is redrawn in place a few times a
// second, with a carriage return and spaces only (no escape codes, which a
// Windows console may print as they are), and cleared at the end. Elsewhere
// (a CI log) a plain line every few seconds and one at the end.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace sfxtools {

enum class ProgressStyle { Hidden, Terminal, Log };

class ProgressMeter {
public:
    // Seconds from any fixed start; the steady clock unless a test gives one.
    using Clock = std::function<double()>;
    ProgressMeter(std::ostream& err, ProgressStyle style, uint64_t totalFiles, uint64_t totalBytes,
                  Clock clock = {});
    ~ProgressMeter() { Finish(); }
    // `bytes` more of the input packed; `fileDone` when they end a file.
    void Packed(uint64_t bytes, bool fileDone);
    // Clears the terminal's line; in a log, says what was packed when all was.
    void Finish();

private:
    std::string Line(double seconds) const;

    std::ostream& err_;
    ProgressStyle style_;
    uint64_t totalFiles_, totalBytes_, files_ = 0, bytes_ = 0;
    Clock clock_;
    double start_, lastShown_;
    size_t drawnWidth_ = 0;  // of the line on the terminal, 0 when none is
    bool finished_ = false;
};

}  // namespace sfxtools
