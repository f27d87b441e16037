// The fuzz target's runs (tests/support/archive_run): every input meets the
// stub as a fresh process, whatever the input before left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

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

// Central headers almost always follow the local order, and the lookup
// starts after its last match; in any other order it must still find each.
TEST(ArchiveRun, StreamedEntriesWhateverTheCentralOrder) {
    ScratchDir scratch;
    std::vector<HandEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(Streamed("f" + std::to_string(i) + ".txt", std::string(i, 'x')));
    HandZip zip = BuildHandZip(entries, {});
    Bytes& bytes = zip.bytes;
    // The central headers cut apart, to be put back in each order below.
    std::vector<Bytes> headers;
    size_t at = zip.centralOffset;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t length = 46 + (bytes[at + 28] | bytes[at + 29] << 8) + (bytes[at + 30] | bytes[at + 31] << 8) +
                        (bytes[at + 32] | bytes[at + 33] << 8);
        headers.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
        at += length;
    }
    Bytes local(bytes.begin(), bytes.begin() + zip.centralOffset), end(bytes.begin() + at, bytes.end());
    std::vector<size_t> inOrder(headers.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    std::vector<size_t> reversed(inOrder.rbegin(), inOrder.rend()), shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(22));
    const struct { const char* why; const std::vector<size_t>& order; } cases[] = {
        {"the local order", inOrder},
        {"reversed", reversed},
        {"shuffled", shuffled},
    };
    for (const auto& c : cases) {
        Bytes archive = local;
        for (size_t i : c.order) archive.insert(archive.end(), headers[i].begin(), headers[i].end());
        archive.insert(archive.end(), end.begin(), end.end());
        ArchiveRun run = RunArchiveProgram(scratch.path(), archive.data(), archive.size());
        EXPECT_EQ(run.result, ResultPassedText) << c.why;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(ReadHostText(scratch.path() / "out" / ("f" + std::to_string(i) + ".txt")), std::string(i, 'x'))
                << c.why << ", entry " << i;
    }
}

}  // namespace
