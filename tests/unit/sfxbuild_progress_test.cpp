// The progress meter on a fake clock: what a person at a terminal sees, and
// what a CI log gets.
#include <gtest/gtest.h>

#include <sstream>

#include "sfxbuild/packing/progress_meter.h"

using namespace sfxtools;

namespace {

// Three files of 1 MB each; the second is packed in two pieces.
struct Step {
    double at;           // seconds on the fake clock
    uint64_t bytes;
    bool fileDone;
    const char* shows;   // what the stream gains, "" for nothing
};

std::string Meter(ProgressStyle style, const std::vector<Step>& steps, std::vector<std::string>* shown, double end,
                bool finish = true) {
    std::ostringstream err;
    double now = 0;
    {
        ProgressMeter meter(err, style, 3, 3000000, [&] { return now; });
        for (const Step& s : steps) {
            size_t before = err.str().size();
            now = s.at;
            meter.Packed(s.bytes, s.fileDone);
            shown->push_back(err.str().substr(before));
        }
        now = end;
        if (finish) meter.Finish();
    }
    return err.str();
}

TEST(SfxbuildProgress, TerminalLineRedrawnInPlaceInsideLargeFiles) {
    const std::vector<Step> steps = {
        {0.0, 1000000, true, "\r 33%  1.0 of 3.0 MB, 1 of 3 files, 0.0 MB/s"},
        {0.1, 500000, false, ""},  // too soon after the last drawing
        {2.0, 0, false, "\r 50%  1.5 of 3.0 MB, 1 of 3 files, 0.8 MB/s, 0:02 left"},  // inside the second file
        {2.5, 500000, true, "\r 67%  2.0 of 3.0 MB, 2 of 3 files, 0.8 MB/s, 0:01 left"},
        {2.6, 1000000, true, "\r100%  3.0 of 3.0 MB, 3 of 3 files, 1.2 MB/s, 0:00 left"},  // the last always
    };
    std::vector<std::string> shown;
    std::string all = Meter(ProgressStyle::Terminal, steps, &shown, 3.0);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(shown[i], steps[i].shows) << "step " << i;
    // Cleared with spaces, no escape codes (a Windows console prints them).
    EXPECT_TRUE(all.ends_with("\r" + std::string(std::string(steps.back().shows).size() - 1, ' ') + "\r")) << all;
    EXPECT_EQ(all.find('\033'), std::string::npos);
    EXPECT_EQ(all.find('\n'), std::string::npos);
}

TEST(SfxbuildProgress, ShorterLineWipesTheLongerOne) {
    std::vector<std::string> shown;
    Meter(ProgressStyle::Terminal, {{10.0, 40000, false, ""}, {10.4, 100000, false, ""}}, &shown, 11.0);
    EXPECT_TRUE(shown[0].ends_with(", 12:20 left")) << shown[0];
    EXPECT_TRUE(shown[1].ends_with(", 3:32 left ")) << shown[1];
    EXPECT_EQ(shown[1].size(), shown[0].size());
}

TEST(SfxbuildProgress, LogGetsPlainLinesEveryFewSecondsAndOneAtTheEnd) {
    const std::vector<Step> steps = {
        {1.0, 1000000, true, ""},
        {4.0, 500000, false, ""},
        {6.0, 0, false, "sfxbuild: packing:  50%  1.5 of 3.0 MB, 1 of 3 files, 0.2 MB/s, 0:06 left\n"},
        {9.0, 500000, true, ""},
        {11.5, 0, false, "sfxbuild: packing:  67%  2.0 of 3.0 MB, 2 of 3 files, 0.2 MB/s, 0:06 left\n"},
        {12.0, 1000000, true, ""},
    };
    std::vector<std::string> shown;
    std::string all = Meter(ProgressStyle::Log, steps, &shown, 12.5);
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(shown[i], steps[i].shows) << "step " << i;
    EXPECT_TRUE(all.ends_with("\nsfxbuild: packed 3 files, 3.0 MB in 12.5 s\n")) << all;
    EXPECT_EQ(all.find('\r'), std::string::npos);
    EXPECT_EQ(all.find('\033'), std::string::npos);

    // A build that stops short says nothing of having packed.
    std::vector<std::string> partial;
    std::string stopped = Meter(ProgressStyle::Log, {{1.0, 1000000, true, ""}}, &partial, 2.0);
    EXPECT_EQ(stopped, "");
    std::vector<std::string> hidden;
    EXPECT_EQ(Meter(ProgressStyle::Hidden, steps, &hidden, 12.5), "");
}

}  // namespace
