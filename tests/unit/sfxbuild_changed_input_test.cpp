// A ZIP file rewritten while the program is being written from it: the
// program's own check catches what the rewrite mixed, and the message says
// that the input changed, not that the tool wrote a faulty program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <future>

#include "sfxbuild_fixture.h"

namespace {

TEST(SfxbuildChangedInput, AZipFileRewrittenDuringTheBuildIsSaidToHaveChanged) {
    ScratchDir scratch;
    // Stored, 48 MiB: the tool copies it long after it made its temporary file.
    constexpr size_t Size = 48 << 20;
    RawZip before = BuildRawZip({RawEntry{.name = "big.bin", .data = std::string(Size, 'a'), .method = 0}});
    fs::path zip = scratch / "in.zip", out = scratch / "out";
    WriteHostFile(zip, before.bytes);
    fs::create_directories(out);
    fs::path stub = WriteFakeStub(scratch.path());

    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
    auto build = std::async(std::launch::async, [&] {
        std::string output;
        int status = Shell(Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild") + " -q --stub " + Quoted(stub) +
                               " -o " + Quoted(out / "app.exe") + " " + Quoted(zip),
                           &output);
        return std::make_pair(status, output);
    });
    // The temporary file appears: the ZIP file was read. Its entry's last
    // bytes, which the tool copies last, change in place.
    char event[sizeof(inotify_event) + 256];
    ASSERT_GT(read(watch, event, sizeof event), 0);
    close(watch);
    int fd = open(zip.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string tail(1 << 20, 'b');
    off_t at = static_cast<off_t>(before.localOffsets[0] + 30 + 7 + Size - tail.size());
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
    close(fd);

    auto [status, output] = build.get();
    EXPECT_EQ(status, 2) << output;
    EXPECT_EQ(output, "sfxbuild: error: " + zip.string() +
                          " changed while it was being read; the program is not written (build it again)\n");
    EXPECT_TRUE(fs::is_empty(out)) << "no program, no temporary file";
}

}  // namespace
