/*
 * Counts packed bytes and files and turns them into progress text. Packed takes every piece, adds
 * it to the counters and lets the clock and the style decide whether Line's text is shown; Finish
 * clears or sums up the output once, and the destructor calls it too. After Finish, Packed still
 * counts but prints nothing. The counters have no lock, so calls must not overlap.
 */
#include "sfxbuild/packing/progress_meter.h"

#include <chrono>
#include <cstdio>

namespace sfxtools {

// Redrawing more often only costs time and flickers; a log wants fewer lines.
constexpr double DrawInterval = 0.2;
constexpr double LogInterval = 5;
// The time left is a guess until the rate has settled a little.
constexpr double GuessAfter = 1;

static double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressMeter::ProgressMeter(std::ostream& err, ProgressStyle style, uint64_t totalFiles, uint64_t totalBytes,
                             Clock clock)
    : err_(err), style_(totalFiles == 0 ? ProgressStyle::Hidden : style), totalFiles_(totalFiles),
      totalBytes_(totalBytes), clock_(clock ? std::move(clock) : Clock(SteadySeconds)) {
    // As lastShown_ begins at the start time, the first log line waits a full LogInterval.
    start_ = lastShown_ = clock_();
}

static std::string Duration(double seconds) {
    // Rounding comes before the split so that it carries: 59.6 becomes 60 and prints 1:00, and
    // 3725.4 prints 1:02:05.
    auto s = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

std::string ProgressMeter::Line(double seconds) const {
    // With only empty files or folders there are no bytes to divide by, so files give the share: 3
    // of 4 is 75%. totalFiles_ is not zero here, because the constructor hides a meter without
    // files.
    double done = totalBytes_ > 0 ? static_cast<double>(bytes_) / static_cast<double>(totalBytes_)
                                  : static_cast<double>(files_) / static_cast<double>(totalFiles_);
    double rate = seconds > 0 ? static_cast<double>(bytes_) / seconds : 0;
    char text[200];
    int n = std::snprintf(text, sizeof text, "%3.0f%%  %.1f of %.1f MB, %llu of %llu files, %.1f MB/s", done * 100,
                          static_cast<double>(bytes_) / 1e6, static_cast<double>(totalBytes_) / 1e6,
                          static_cast<unsigned long long>(files_), static_cast<unsigned long long>(totalFiles_),
                          rate / 1e6);
    std::string line(text, static_cast<size_t>(n));
    // After 30 of 90 MB in 10 s the rate is 3 MB/s, so the line ends in "0:20 left".
    if (seconds >= GuessAfter && rate > 0) line += ", " + Duration(static_cast<double>(totalBytes_ - bytes_) / rate) + " left";
    return line;
}

void ProgressMeter::Packed(uint64_t bytes, bool fileDone) {
    bytes_ += bytes;
    files_ += fileDone ? 1 : 0;
    if (style_ == ProgressStyle::Hidden || finished_) return;
    double now = clock_();
    bool all = files_ == totalFiles_;
    // The first piece draws at once, as nothing is drawn yet, and the last file draws whatever the
    // interval.
    if (style_ == ProgressStyle::Terminal && (now - lastShown_ >= DrawInterval || drawnWidth_ == 0 || all)) {
        std::string line = Line(now - start_);
        // Taken before the padding, so that drawnWidth_ holds the text alone and spaces do not
        // pile up in later lines.
        size_t width = line.size();
        // Spaces wipe what a longer line before left.
        if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
        err_ << '\r' << line << std::flush;
        drawnWidth_ = width;
        lastShown_ = now;
    } else if (style_ == ProgressStyle::Log && now - lastShown_ >= LogInterval && !all) {
        err_ << "sfxbuild: packing: " << Line(now - start_) << "\n" << std::flush;
        lastShown_ = now;
    }
}

void ProgressMeter::Finish() {
    if (finished_) return;
    finished_ = true;
    if (style_ == ProgressStyle::Terminal && drawnWidth_ > 0)
        err_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    if (style_ == ProgressStyle::Log && files_ == totalFiles_) {
        double seconds = clock_() - start_;
        char text[160];
        std::snprintf(text, sizeof text, "sfxbuild: packed %llu files, %.1f MB in %.1f s\n",
                      static_cast<unsigned long long>(files_), static_cast<double>(bytes_) / 1e6, seconds);
        err_ << text << std::flush;
    }
}

}  // namespace sfxtools
