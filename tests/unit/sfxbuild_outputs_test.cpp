// Where the program goes: standard output with -o -, through a link to a
// file as cp writes, never over a device or a FIFO; and which stub a tool
// takes by default from its build tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "common/stub_image.h"
#include "sfxbuild/files/program_file.h"
#include "sfxbuild/image/stub_source.h"
#include "sfxbuild_fixture.h"

namespace {

class SfxbuildOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = WriteFakeStub(scratch_.path());
        WriteHostFile(scratch_ / "in/a.txt", "alpha");
        WriteHostFile(scratch_ / "in/b/c.txt", TextOf(TextBytes(5000, 3)));
    }
    // The built tool, run by the shell from `folder`.
    int Tool(const std::string& arguments, std::string* output, const fs::path& folder) {
        // In a subshell, so that redirections in `arguments` hold against
        // the one Shell adds.
        return Shell("(cd " + Quoted(folder) + " && " + Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild") +
                         " --stub " + Quoted(stub_) + " " + arguments + ")",
                     output);
    }
    std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir scratch_;
    fs::path stub_;
};

// The program on standard output is the program a file gets, and nothing
// else lands in the folder; messages stay on the error stream.
TEST_F(SfxbuildOutputs, StandardOutput) {
    fs::path work = scratch_ / "work";
    fs::create_directories(work);
    std::string output;
    ASSERT_EQ(Tool("-o file.exe ../in", &output, work), 0) << output;
    ASSERT_EQ(Tool("-o - ../in > piped.exe 2> messages.txt", &output, work), 0) << output;
    EXPECT_TRUE(ReadHostText(work / "piped.exe") == ReadHostText(work / "file.exe")) << "the same program";
    EXPECT_EQ(Names(work), (std::vector<std::string>{"file.exe", "messages.txt", "piped.exe"}))
        << "no temporary file, no file named '-'";
    EXPECT_NE(ReadHostText(work / "messages.txt").find("wrote the program to standard output: 2 files"),
              std::string::npos)
        << ReadHostText(work / "messages.txt");
    // A failed build writes nothing there.
    EXPECT_EQ(Tool("-o - --dest '' ../in > failed.exe 2>/dev/null", &output, work), 2) << output;
    EXPECT_EQ(ReadHostText(work / "failed.exe"), "");
}

// A target that is not a regular file is refused and left as it is; a link
// to a file is written through, as cp does: the link stays, its file gets
// the program.
TEST_F(SfxbuildOutputs, TargetsThatAreNoFiles) {
    fs::path work = scratch_ / "work";
    fs::create_directories(work);
    ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", work / "null-link");
    fs::create_symlink("fifo", work / "fifo-link");
    fs::create_directories(work / "folder");
    const struct {
        const char* target;
        std::string message;
    } cases[] = {
        {"fifo", "fifo is not a regular file (a folder, a device or a FIFO); it is left as it is"},
        {"null-link", "null-link leads to /dev/null, which is not a regular file"},
        {"fifo-link", "fifo-link leads to fifo, which is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {"folder", "folder is not a regular file"},
    };
    std::string output;
    for (const auto& c : cases) {
        EXPECT_EQ(Tool(std::string("-f -o ") + c.target + " ../in", &output, work), 2) << c.target;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.target << ": " << output;
    }
    struct stat st{};
    ASSERT_EQ(lstat((work / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(fs::read_symlink(work / "null-link"), "/dev/null");
    EXPECT_EQ(Names(work), (std::vector<std::string>{"fifo", "fifo-link", "folder", "null-link"}));

    fs::create_directories(work / "real");
    WriteHostFile(work / "real/app.exe", "old");
    fs::create_symlink("real/app.exe", work / "app-link.exe");
    EXPECT_EQ(Tool("-o app-link.exe ../in", &output, work), 2);
    EXPECT_NE(output.find("app-link.exe exists already (use --force"), std::string::npos) << output;
    ASSERT_EQ(Tool("-f -o app-link.exe ../in", &output, work), 0) << output;
    EXPECT_TRUE(fs::is_symlink(work / "app-link.exe"));
    EXPECT_EQ(fs::read_symlink(work / "app-link.exe"), "real/app.exe");
    EXPECT_EQ(ReadHostText(work / "real/app.exe").substr(0, 2), "MZ");
    EXPECT_EQ(Names(work / "real"), (std::vector<std::string>{"app.exe"})) << "the temporary file went too";
    // A dangling link: its file is made, as cp makes it.
    fs::create_symlink("real/new.exe", work / "new-link.exe");
    ASSERT_EQ(Tool("-o new-link.exe ../in", &output, work), 0) << output;
    EXPECT_TRUE(ReadHostText(work / "real/new.exe") == ReadHostText(work / "real/app.exe"));
}

// The target changed while the program was being written: looked at again
// just before the move, refused, left as it is, and the temporary file goes
// (from the folder it was made in, wherever that folder is by then).
TEST(SfxbuildTargetChanges, ATargetChangedDuringTheBuildIsRefused) {
    const struct {
        const char* name;
        const char* target;                                // under work/
        std::function<void(const fs::path& work)> change;  // while the program is being written
        std::string message;
        std::function<void(const fs::path& work)> check;   // what is left
    } cases[] = {
        {"a link made to lead elsewhere", "app-link.exe",
         [](const fs::path& work) {
             fs::remove(work / "app-link.exe");
             fs::create_symlink("real/other.exe", work / "app-link.exe");
         },
         "work/real/app.exe when the build began and leads to ",
         [](const fs::path& work) {
             EXPECT_EQ(ReadHostText(work / "real/app.exe"), "old");
             EXPECT_FALSE(fs::exists(work / "real/other.exe"));
         }},
        {"a FIFO put at the target", "real/app.exe",
         [](const fs::path& work) {
             fs::remove(work / "real/app.exe");
             ASSERT_EQ(mkfifo((work / "real/app.exe").c_str(), 0600), 0);
         },
         "real/app.exe became something other than a file during the build (a folder, a device or a FIFO); it is "
         "left as it is",
         [](const fs::path& work) {
             struct stat st{};
             ASSERT_EQ(lstat((work / "real/app.exe").c_str(), &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
         }},
        {"its folder swapped for a link", "real/app.exe",
         [](const fs::path& work) {
             fs::rename(work / "real", work / "moved");
             fs::create_directories(work / "elsewhere");
             fs::create_directory_symlink("elsewhere", work / "real");
         },
         "real was moved or replaced during the build; ",
         [](const fs::path& work) {
             EXPECT_EQ(ReadHostText(work / "moved/app.exe"), "old");
             EXPECT_TRUE(fs::is_empty(work / "elsewhere"));
             size_t files = 0;
             for (const auto& entry : fs::directory_iterator(work / "moved")) files += entry.is_regular_file();
             EXPECT_EQ(files, 1u) << "the temporary file went from the moved folder";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        fs::path work = scratch / "work";
        WriteHostFile(work / "real/app.exe", "old");
        fs::create_symlink("real/app.exe", work / "app-link.exe");
        std::string error;
        {
            sfxtools::ProgramFile file;
            ASSERT_TRUE(file.Open((work / c.target).string(), true, &error)) << error;
            ASSERT_TRUE(file.Write(std::string(100000, 'p'), &error)) << error;
            c.change(work);
            EXPECT_FALSE(file.Commit(&error));
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }  // a failed build's file goes with it
        c.check(work);
        size_t left = 0;
        for (const auto& entry : fs::recursive_directory_iterator(work))
            left += entry.path().filename().string().starts_with(".app");
        EXPECT_EQ(left, 0u) << "a temporary file is left";
    }
}

// A PE header's machine field, at the offset the MS-DOS header points to.
std::string PeImage(uint16_t machine) {
    std::string image(512, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = char(0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    image[0x84] = char(machine & 0xFF);
    image[0x85] = char(machine >> 8);
    return image;
}

// build/win64/sfxbuild.exe lies beside build/win64/sfxstub.exe, the 64-bit
// stub; by default it means the 32-bit one of build/win32. An installed
// tool finds both in share/vemix-sfx.
TEST(SfxbuildStubChoice, DefaultStubIsTheOneAskedFor) {
    ScratchDir scratch;
    WriteHostFile(scratch / "build/win64/sfxstub.exe", PeImage(0x8664));
    WriteHostFile(scratch / "build/win32/sfxstub.exe", PeImage(0x014C));
    std::string error;
    std::string tool = (scratch / "build/win64").string();
    EXPECT_EQ(sfxtools::FindBundledStub(tool, "win32", &error),
              fs::weakly_canonical(scratch / "build/win32/sfxstub.exe").string())
        << error;
    EXPECT_EQ(sfxtools::FindBundledStub(tool, "win64", &error),
              fs::weakly_canonical(scratch / "build/win64/sfxstub.exe").string())
        << error;
    // Handed out: the 32-bit stub beside the tool.
    WriteHostFile(scratch / "handed/sfxstub.exe", PeImage(0x014C));
    EXPECT_EQ(sfxtools::FindBundledStub((scratch / "handed").string(), "win32", &error),
              fs::weakly_canonical(scratch / "handed/sfxstub.exe").string());
    EXPECT_EQ(sfxtools::FindBundledStub((scratch / "handed").string(), "win64", &error), "");
    EXPECT_NE(error.find("no win64 stub found (looked for "), std::string::npos) << error;
    // Installed.
    fs::create_directories(scratch / "usr/bin");
    WriteHostFile(scratch / "usr/share/vemix-sfx/sfxstub.exe", PeImage(0x014C));
    WriteHostFile(scratch / "usr/share/vemix-sfx/sfxstub-win64.exe", PeImage(0x8664));
    for (const char* which : {"win32", "win64"})
        EXPECT_NE(sfxtools::FindBundledStub((scratch / "usr/bin").string(), which, &error), "") << which << error;
}

}  // namespace
