// The headless runner, run as a program: it reads the fields of the file's
// configuration block, maps drives, derives or checks the module path,
// scripts the user, and prints the boxes and the exit line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "common/stub_image.h"
#include "sandbox.h"
#include "zip_fixtures.h"

namespace {

struct RunResult {
    int status;
    std::string output;  // stdout and stderr together
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

RunResult RunSfxrun(const std::vector<std::string>& args) {
    std::string command = Quote(SFXRUN_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, ""};
    if (!pipe) return result;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class SfxrunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "programs");
        WriteHostFile(dir_ / "c" / "marker", "C: holds a file, as a real drive does");
    }

    // A self-extracting file: an image holding a configuration block, then the archive.
    fs::path WriteProgram(const stubimage::Fields& fields, const Bytes& archive) {
        Bytes file(StubImageSize, 0);
        std::copy_n(ConfigMarkerText, ConfigMarkerSize, file.begin() + 2048);
        stubimage::WriteFields(file, 2048, fields);
        file.insert(file.end(), archive.begin(), archive.end());
        fs::path path = dir_ / "programs" / "pack.exe";
        WriteHostFile(path, file);
        return path;
    }
    std::string C() const { return (dir_ / "c").string(); }

    ScratchDir scratch_;
    const fs::path& dir_ = scratch_.path();
};

TEST_F(SfxrunTest, ShowsTheAboutBoxOfTheFileItsOwnFieldsDescribe) {
    fs::path program = WriteProgram({"% c:\\out", "Line one\r\nLine two", "Banner"}, StoredZipEntry("a.txt", "x"));
    RunResult r = RunSfxrun({program.string(), C()});
    EXPECT_EQ(r.status, 0);
    // The program's folder is not under C:, so it becomes drive D: and the title names it.
    const std::string box = "box: Vemix SelfExtract  -  [pack] | Line one\\r\\nLine two\\r\\rThis Selfextracting Zip";
    EXPECT_EQ(r.output.rfind(box, 0), 0u) << r.output;
    EXPECT_NE(r.output.find("\nshell: ShellExecuteA open c:\\out"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - 8), "exit: 0\n") << r.output;
}

TEST_F(SfxrunTest, CancelBeforeStartLeavesNoTemporaryFolder) {
    fs::path program = WriteProgram({"@@Install.exe", "", ""}, StoredZipEntry("Install.exe", "MZ"));
    RunResult r = RunSfxrun({"--cancel", "--drive", "C=" + C(), program.string()});
    EXPECT_EQ(r.status, 255) << "ERROR_CANCELLED, held at 255";
    EXPECT_EQ(r.output, "shell: SHFileOperationA delete c:\\Temp0\nexit: 1223\n");
    EXPECT_FALSE(fs::exists(dir_ / "c" / "Temp0"));
}

TEST_F(SfxrunTest, TypedDestinationIsCompletedWithTheModulesDrive) {
    fs::path program = WriteProgram({"", "", ""}, {});
    // The module lies on C: here; a 254-character name grows past 255 with "C:\".
    fs::rename(program, dir_ / "c" / "pack.exe");
    std::string typed(254, 'n');
    RunResult r = RunSfxrun({"--module", "C:\\pack.exe", "--dest", typed, (dir_ / "c" / "pack.exe").string(), C()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "box: Folder name too long | C:\\" + typed + "\nexit: 1223\n") << "the dialog was closed";
}

TEST_F(SfxrunTest, ExtractsAndReportsTheResult) {
    Bytes archive = StoredZipEntry("a.txt", "alpha");
    Bytes second = StoredZipEntry("sub/b.txt", "beta");
    archive.insert(archive.end(), second.begin(), second.end());
    fs::path program = WriteProgram({"% c:\\out", "", ""}, archive);
    RunResult r = RunSfxrun({program.string(), C()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "box: Vemix Self Extract... | CRC validation passed on all file( s )... extraction successful\n"
              "shell: ShellExecuteA open c:\\out\n"
              "exit: 0\n");
    EXPECT_EQ(ReadHostFile(dir_ / "c" / "out" / "a.txt"), BytesOf("alpha"));
    EXPECT_EQ(ReadHostFile(dir_ / "c" / "out" / "sub" / "b.txt"), BytesOf("beta"));
}

TEST_F(SfxrunTest, CancelAtADrainStopsBeforeThatEntrysData) {
    Bytes archive;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        Bytes entry = StoredZipEntry(name, std::string("data of ") + name);
        archive.insert(archive.end(), entry.begin(), entry.end());
    }
    fs::path program = WriteProgram({"% c:\\out", "", ""}, archive);
    // Drain 1 is Start's own; drain 3 follows the progress of the second entry.
    RunResult r = RunSfxrun({"--cancel-at", "3", program.string(), C()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, "exit: 1223\n") << "no result and nothing opened after a cancel";
    EXPECT_EQ(ReadHostFile(dir_ / "c" / "out" / "a.txt"), BytesOf("data of a.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "c" / "out" / "b.txt"));
    EXPECT_EQ(fs::file_size(dir_ / "c" / "out" / "b.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "c" / "out" / "c.txt"));
}

TEST_F(SfxrunTest, ProcessEndInsideTheProgramStillPrintsTheExitLine) {
    // A file "sub" where a folder must be made: CreateDirectoryA fails and the
    // program ends the process from inside the extraction.
    fs::path program = WriteProgram({"% c:\\out", "", ""}, StoredZipEntry("sub/deeper/b.txt", "x"));
    WriteHostFile(dir_ / "c" / "out" / "sub", "a file, not a folder");
    RunResult r = RunSfxrun({program.string(), C()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "box: Error... | Cannot create directory, Disk write protected?\nexit: 1\n");
}

// A run that did not extract everything ends with a failure status, for the
// script that started it (the whole status is on the exit line).
TEST_F(SfxrunTest, FailedRunsEndWithAFailureStatus) {
    HandEntry damaged{.name = "a.txt", .data = BytesOf("alpha"), .crc = 1};
    const struct {
        const char* why;
        Bytes archive;
        const char* box;
    } cases[] = {
        {"CRC validation failed", HandArchive({damaged}, true), "box: Vemix Self Extract... | CRC validation failed\n"},
        {"no archive", {}, "box: Archive error.. | Error finding attached archive.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::path program = WriteProgram({"% c:\\out", "", ""}, c.archive);
        RunResult r = RunSfxrun({program.string(), C()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output.rfind(c.box, 0), 0u) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - 8), "exit: 1\n") << r.output;
    }
}

// An empty folder as drive C: is a freshly formatted drive: the program
// extracts into its root.
TEST_F(SfxrunTest, ExtractsIntoAnEmptyFolderAsDriveC) {
    fs::path program = WriteProgram({"% c:\\", "", ""}, StoredZipEntry("a.txt", "alpha"));
    fs::create_directories(dir_ / "empty");
    RunResult r = RunSfxrun({program.string(), (dir_ / "empty").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("box: Vemix Self Extract... | CRC validation passed", 0), 0u) << r.output;
    EXPECT_EQ(ReadHostFile(dir_ / "empty" / "a.txt"), BytesOf("alpha"));
}

TEST_F(SfxrunTest, RefusesArgumentsThatCannotWork) {
    fs::path program = WriteProgram({"", "", ""}, {});
    WriteHostFile(dir_ / "plain.bin", Bytes(100, 7));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no PROGRAM given"},
        {{"--bogus", program.string()}, "unknown option --bogus"},
        {{"--drive", "C", program.string()}, "--drive wants L=DIR"},
        {{"--cancel-at", "0", program.string()}, "--cancel-at wants a number >= 1"},
        {{"--env", "NOVALUE", program.string()}, "--env wants NAME=VALUE"},
        {{"--env", "=x", program.string()}, "--env wants NAME=VALUE"},
        {{"--module", "C:\\elsewhere.exe", program.string(), C()}, "does not lead to"},
        {{(dir_ / "plain.bin").string(), C()}, "no configuration block"},
        {{(dir_ / "missing.exe").string()}, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult r = RunSfxrun(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        bool exitLine = r.output.rfind("exit: ", 0) == 0 || r.output.find("\nexit: ") != std::string::npos;
        EXPECT_FALSE(exitLine) << "nothing ran";
    }
}

TEST_F(SfxrunTest, HelpListsEveryOptionInPlainWords) {
    RunResult r = RunSfxrun({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--drive", "--module", "--dest", "--cancel", "--cancel-at", "--codepage", "--env",
                               "--help", "--version"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    for (const char* internal : {"headless", "layer", "drain", "queue"})
        EXPECT_EQ(r.output.find(internal), std::string::npos) << internal << " in\n" << r.output;
    RunResult version = RunSfxrun({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("sfxrun 1.", 0), 0u) << version.output;
}

// The program's environment is what --env gives, nothing of this process's:
// HOME, set on any Linux machine, stays as written.
TEST_F(SfxrunTest, VariablesComeFromEnvOnly) {
    ASSERT_NE(std::getenv("HOME"), nullptr);
    fs::path program = WriteProgram({"% c:\\%Out%\\%HOME%", "", ""}, StoredZipEntry("a.txt", "alpha"));
    RunResult r = RunSfxrun({"--env", "OUT=x", "--env", "Other=y", program.string(), C()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("\nshell: ShellExecuteA open c:\\x\\%HOME%\n"), std::string::npos) << r.output;
    EXPECT_EQ(ReadHostFile(dir_ / "c" / "x" / "%HOME%" / "a.txt"), BytesOf("alpha"));
}

// The program's texts are code page bytes; the terminal gets UTF-8, and what
// is typed in UTF-8 reaches the program in its code page.
TEST_F(SfxrunTest, TextsAreShownInUtf8) {
    fs::path program = WriteProgram({"% c:\\out", "Caf\xE9 \x80", ""}, StoredZipEntry("a.txt", "a"));
    const struct {
        const char* page;
        std::string shown;  // the information text
        std::string folder;  // the typed folder's name on the disk
    } cases[] = {
        {"1252", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9"},
        {"850", "Caf\xC3\x9A \xC3\x87", "Caf\x82"},
    };
    for (const auto& c : cases) {
        RunResult r = RunSfxrun({"--codepage", c.page, "--dest", "c:\\Caf\xC3\xA9", program.string(), C()});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(" | " + c.shown + "\\r"), std::string::npos) << c.page << ": " << r.output;
        EXPECT_EQ(ReadHostFile(dir_ / "c" / c.folder / "a.txt"), BytesOf("a")) << c.page;
    }
    EXPECT_EQ(RunSfxrun({"--codepage", "77777", program.string()}).status, 2);
}

}  // namespace
