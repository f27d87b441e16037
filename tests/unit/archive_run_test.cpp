// The fuzz target's runs (tests/support/archive_run): every input meets the
// stub as a fresh process, whatever the input before left behind.
#include <gtest/gtest.h>

#include "archive/extract.h"
#include "archive_run.h"
#include "host_files.h"
#include "zip_fixtures.h"

namespace {

// A stored entry whose sizes follow its data: only the central directory
// says where the data ends.
HandEntry Streamed(const std::string& name, const std::string& data) {
    return {.name = name, .data = BytesOf(data), .flags = 0x0008, .crc = 0, .compressedSize = 0, .size = 0,
            .descriptor = HandEntry::Descriptor::Plain};
}

TEST(ArchiveRun, EveryRunStartsAsAFreshProcess) {
    ScratchDir scratch;
    Bytes good = HandArchive({Streamed("a.txt", "alpha"), Streamed("sub/b.txt", "beta")});
    // The same entry behind another: its central directory lies elsewhere.
    Bytes shifted = HandArchive({{.name = "pad.txt", .data = Bytes(3000, 'p')}, Streamed("sub/b.txt", "beta")});
    const struct {
        const char* why;
        Bytes first;
        std::vector<fakewin::FaultRule> faults;
    } cases[] = {
        {"an empty archive: the cursor is left at the archive's start", {}, {}},
        {"a run ended by a folder it could not make, its central directory in hand", shifted,
         {{fakewin::Fault::CreateDirectory, "sub", 0, -1}}},
    };
    for (const auto& c : cases) {
        ArchiveRun first = RunArchiveProgram(scratch.path(), c.first.data(), c.first.size(), c.faults);
        ASSERT_NE(first.result, ResultPassedText) << c.why << ": the first run must stop early";
        ArchiveRun next = RunArchiveProgram(scratch.path(), good.data(), good.size());
        EXPECT_FALSE(next.ended) << c.why;
        EXPECT_EQ(next.result, ResultPassedText) << c.why;
        EXPECT_EQ(ReadHostText(scratch.path() / "out/a.txt"), "alpha") << c.why;
        EXPECT_EQ(ReadHostText(scratch.path() / "out/sub/b.txt"), "beta") << c.why;
    }
}

}  // namespace
