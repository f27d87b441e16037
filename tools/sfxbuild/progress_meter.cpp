/*
 * Counts finished files and bytes and redraws one status line on a stream. FileDone always counts
 * but draws only when shown and due, and Finish wipes the line if one is there.
 */
#include "sfxbuild/progress_meter.h"

#include <cstdio>

namespace sfxbuild {

using Clock = std::chrono::steady_clock;

// Redrawing more often only costs time and flickers.
constexpr auto DrawInterval = std::chrono::milliseconds(200);

ProgressMeter::ProgressMeter(std::ostream& err, bool shown, uint64_t totalFiles, uint64_t totalBytes)
    : err_(err), shown_(shown), totalFiles_(totalFiles), totalBytes_(totalBytes), start_(Clock::now()) {}

void ProgressMeter::FileDone(uint64_t bytes) {
    ++files_;
    bytes_ += bytes;
    if (!shown_) return;
    Clock::time_point now = Clock::now();
    // The first file draws at once, and the last one regardless of the interval, so the final
    // counts appear.
    if (drawn_ && now - lastDraw_ < DrawInterval && files_ < totalFiles_) return;
    lastDraw_ = now;
    Draw();
}

void ProgressMeter::Draw() {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double megabytes = static_cast<double>(bytes_) / 1e6;
    char line[160];
    // The trailing blanks cover what a slightly longer earlier line left behind.
    std::snprintf(line, sizeof line, "\r%llu of %llu files, %.1f of %.1f MB, %.1f MB/s   ",
                  static_cast<unsigned long long>(files_), static_cast<unsigned long long>(totalFiles_), megabytes,
                  static_cast<double>(totalBytes_) / 1e6, seconds > 0 ? megabytes / seconds : 0.0);
    err_ << line << std::flush;
    drawn_ = true;
}

void ProgressMeter::Finish() {
    if (drawn_) err_ << "\r\033[K" << std::flush;
    // Makes a second call, such as the destructor's, print nothing.
    drawn_ = false;
}

}  // namespace sfxbuild
