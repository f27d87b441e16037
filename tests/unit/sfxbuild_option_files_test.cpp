// The files options name (--stub, --icon, --info-file): a folder, a device,
// a FIFO or a file far larger than such a file can be is refused as a
// mistake on the command line, before anything is read or written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/stub_image.h"
#include "sfxbuild/files/option_file.h"
#include "sfxbuild_fixture.h"

namespace {

// Two tests run the tool in-process through RunTool and one calls ReadOptionFile directly, each in
// a scratch folder of its own. A bad file behind an option ends with exit code 1, a bad input with
// exit code 2, and neither leaves an output file. The expected messages contain the paths as
// given, so the wording is checked together with the name the user typed.
TEST(SfxbuildOptionFiles, WhatIsNoFileOfItsKindIsRefused) {
    ScratchDir scratch;
    WriteHostFile(scratch / "in/a.txt", std::string("x"));
    fs::path stub = WriteFakeStub(scratch.path());
    fs::create_directories(scratch / "folder");
    // No writer ever opens this FIFO, so a plain open for reading would block: a check made only
    // after the open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    // Sparse: their size is what counts.
    auto sized = [&](const char* name, uint64_t size) {
        fs::path path = scratch / name;
        // resize_file needs an existing file, so an empty one is written first.
        WriteHostFile(path, std::string());
        fs::resize_file(path, size);
        return path.string();
    };
    const std::string folder = (scratch / "folder").string(), fifo = (scratch / "fifo").string();
    // One byte over the limit is the smallest size that must be refused. The messages below spell
    // the sizes out, 16777216 + 1 = 16777217 for the icon, so a changed limit needs changed
    // messages.
    const std::string bigIcon = sized("big.ico", sfxtools::IconFileLimit + 1),
                      bigStub = sized("big-stub.exe", StubImageSize + 1),
                      longText = sized("long.txt", sfxtools::InfoFileLimit + 1);
    const struct {
        const char* option;
        std::string path, message;
    } cases[] = {
        {"--icon", folder, "--icon " + folder + " is a folder, not a file"},
        {"--icon", "/dev/zero", "--icon /dev/zero is not a regular file (a device or a FIFO)"},
        {"--icon", fifo, "--icon " + fifo + " is not a regular file (a device or a FIFO)"},
        {"--icon", bigIcon, "--icon " + bigIcon + " is 16777217 bytes; it may have at most 16777216"},
        {"--stub", folder, "--stub " + folder + " is a folder, not a file"},
        {"--stub", "/dev/zero", "--stub /dev/zero is not a regular file (a device or a FIFO)"},
        {"--stub", bigStub, "--stub " + bigStub + " is 31745 bytes; it may have at most 31744"},
        {"--info-file", folder, "--info-file " + folder + " is a folder, not a file"},
        {"--info-file", "/dev/zero", "--info-file /dev/zero is not a regular file (a device or a FIFO)"},
        {"--info-file", fifo, "--info-file " + fifo + " is not a regular file (a device or a FIFO)"},
        {"--info-file", longText, "--info-file " + longText + " is 65537 bytes; it may have at most 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        std::vector<std::string> args = {"-o", (scratch / "out.exe").string(), c.option, c.path};
        // The other options get a usable stub in front, which leaves c.path as the one mistake.
        // The std::string makes this a comparison of text, where two char pointers would compare
        // addresses.
        if (c.option != std::string("--stub")) args.insert(args.begin(), {"--stub", stub.string()});
        args.push_back((scratch / "in").string());
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err, "sfxbuild: error: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(scratch / "out.exe"));
    }
}

// The reader itself bounds what it takes, whoever calls it.
TEST(SfxbuildOptionFiles, TheReaderTakesAtMostItsLimit) {
    ScratchDir scratch;
    WriteHostFile(scratch / "ten", std::string(10, 'x'));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(sfxtools::ReadOptionFile("--x", (scratch / "ten").string(), 10, &bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), 10u);
    // The vector still holds the ten bytes of the call before, so finding it empty afterwards
    // shows that a refusal clears it.
    EXPECT_FALSE(sfxtools::ReadOptionFile("--x", (scratch / "ten").string(), 9, &bytes, &error));
    EXPECT_EQ(error, "--x " + (scratch / "ten").string() + " is 10 bytes; it may have at most 9");
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(sfxtools::ReadOptionFile("--x", (scratch / "missing").string(), 9, &bytes, &error));
    EXPECT_EQ(error, "cannot read " + (scratch / "missing").string() + ": No such file or directory");
    // A device like this reports no length and never ends, so it must be refused by its kind, not
    // its size.
    EXPECT_FALSE(sfxtools::ReadOptionFile("--x", "/dev/zero", 9, &bytes, &error));
    EXPECT_EQ(error, "--x /dev/zero is not a regular file (a device or a FIFO)");
}

// A FIFO named as the input or given to inspect is refused at once, not
// waited on for a writer.
TEST(SfxbuildOptionFiles, AFifoAsTheInputIsRefusedAtOnce) {
    ScratchDir scratch;
    fs::path stub = WriteFakeStub(scratch.path()), fifo = scratch / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"inspect", fifo.string()},
          std::vector<std::string>{"--stub", stub.string(), "-o", (scratch / "out.exe").string(), fifo.string()}}) {
        // Only the second argument list names an output, so the check after the loop concerns the
        // build, not inspect.
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("cannot read " + fifo.string() + ": not a regular file"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(scratch / "out.exe"));
}

}  // namespace
