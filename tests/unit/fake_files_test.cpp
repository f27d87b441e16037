// The headless file layer's name lookups: case-insensitive paths and searches
// must give the same answers whether folder listings are held between calls
// or every folder is read afresh, also when the folders change on the host in
// between (another program, or the test itself).
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/fake.h"
#include "platform/win.h"
#include "sandbox.h"

namespace {

// One step of a scenario: a change on the host, or a question to the layer
// with the answer expected ("" for a question whose answer depends on the
// host folder's own order: then the first name of that order is expected).
struct Step {
    enum Kind {
        HostMkdir,    // create folder `path` (host path below C:)
        HostWrite,    // write file `path` holding `arg`
        HostRename,   // rename `path` to `arg`
        HostRemove,   // remove `path` with everything below it
        Find,         // FindFirstFileA(`path`): "name dir|file size", or "none"
        Resolve,      // HostPath(`path`), below C:'s host folder
        MakeFolder,   // CreateDirectoryA(`path`): "ok" or "failed"
        CreateFile,   // CreateFileA(`path`, CREATE_ALWAYS), closed again: "ok" or "failed"
    } kind;
    std::string path;
    std::string arg;
    std::string expected;
};

const std::vector<Step> Scenario = {
    {Step::HostMkdir, "Dir", "", ""},
    {Step::HostWrite, "Dir/File.TXT", "12345", ""},
    {Step::Resolve, "c:\\dir\\file.txt", "", "Dir/File.TXT"},
    {Step::Find, "c:\\DIR\\FILE.txt", "", "File.TXT file 5"},
    {Step::Find, "c:\\dir", "", "Dir dir 4096"},
    // The folder changes behind the layer's back.
    {Step::HostRename, "Dir/File.TXT", "Dir/other.txt", ""},
    {Step::Find, "c:\\dir\\file.txt", "", "none"},
    {Step::Resolve, "c:\\dir\\file.txt", "", "Dir/file.txt"},
    {Step::HostWrite, "Dir/FILE.txt", "ab", ""},
    {Step::Find, "c:\\dir\\file.txt", "", "FILE.txt file 2"},
    // A listed folder moves away, another takes its name in another case.
    {Step::HostRename, "Dir", "Moved", ""},
    {Step::HostMkdir, "dir", "", ""},
    {Step::HostWrite, "dir/a", "x", ""},
    {Step::Resolve, "c:\\DIR\\A", "", "dir/a"},
    {Step::Find, "c:\\dir\\file.txt", "", "none"},
    {Step::Find, "c:\\moved\\file.TXT", "", "FILE.txt file 2"},
    {Step::Find, "c:\\Moved\\Sub\\x", "", "none"},
    {Step::HostMkdir, "Moved/SUB", "", ""},
    {Step::HostWrite, "Moved/SUB/X", "xyz", ""},
    {Step::Find, "c:\\Moved\\Sub\\x", "", "X file 3"},
    {Step::HostRemove, "Moved", "", ""},
    {Step::Find, "c:\\moved\\*.*", "", "none"},
    {Step::Find, "c:\\moved\\sub\\x", "", "none"},
    // Wildcards: dots first in a folder, then names in byte order.
    {Step::HostWrite, "dir/B.txt", "bb", ""},
    {Step::HostWrite, "dir/C.txt", "c", ""},
    {Step::Find, "c:\\dir\\*.*", "", ". dir 4096"},
    {Step::Find, "c:\\dir\\*.TXT", "", "B.txt file 2"},
    {Step::Find, "c:\\dir\\?", "", ". dir 4096"},  // "?" matches "." as well
    {Step::Find, "c:\\dir\\?.", "", ". dir 4096"},  // its trailing dot goes first, as in Wine: "?"
    {Step::Find, "c:\\*.*", "", "dir dir 4096"},
    {Step::HostRemove, "dir/B.txt", "", ""},
    {Step::Find, "c:\\dir\\*.txt", "", "C.txt file 1"},
    // Folders and files made through the layer itself.
    {Step::MakeFolder, "c:\\New", "", "ok"},
    {Step::MakeFolder, "c:\\NEW\\Inner", "", "ok"},
    {Step::MakeFolder, "c:\\new\\inner", "", "failed"},
    {Step::CreateFile, "c:\\new\\INNER\\Made.txt", "", "ok"},
    {Step::Find, "c:\\New\\inner\\made.TXT", "", "Made.txt file 0"},
    {Step::Resolve, "c:\\NEW\\inner\\MADE.txt", "", "New/Inner/Made.txt"},
    {Step::CreateFile, "c:\\new\\made.txt\\x", "", "failed"},
    // A file where a folder was, and the other way round.
    {Step::HostRemove, "New/Inner", "", ""},
    {Step::HostWrite, "New/inner", "file now", ""},
    {Step::Find, "c:\\new\\inner\\made.txt", "", "none"},
    {Step::Find, "c:\\NEW\\INNER", "", "inner file 8"},
    {Step::CreateFile, "c:\\new\\Inner", "", "ok"},
    {Step::HostRemove, "New/inner", "", ""},
    {Step::HostMkdir, "New/inner", "", ""},
    {Step::CreateFile, "c:\\new\\Inner", "", "failed"},
    {Step::Find, "c:\\new\\INNER\\*", "", ". dir 4096"},
    // Names that differ only in case: the folder's order decides.
    {Step::HostWrite, "amb/Ab", "1", ""},
    {Step::HostWrite, "amb/aB", "22", ""},
    {Step::Resolve, "c:\\amb\\AB", "", ""},
    {Step::Find, "c:\\amb\\ab", "", ""},
    {Step::Find, "c:\\amb\\aB", "", "aB file 2"},
    {Step::HostRemove, "amb/aB", "", ""},
    {Step::Find, "c:\\amb\\ab", "", "Ab file 1"},
};

class FakeFiles : public Sandbox {
protected:
    std::string Run(const Step& step) {
        fs::path host = root_ / step.path;
        switch (step.kind) {
            case Step::HostMkdir: fs::create_directories(host); return "";
            case Step::HostWrite: {
                fs::create_directories(host.parent_path());
                std::ofstream(host, std::ios::binary) << step.arg;
                return "";
            }
            case Step::HostRename: fs::rename(host, root_ / step.arg); return "";
            case Step::HostRemove: fs::remove_all(host); return "";
            case Step::Find: return FindText(step.path);
            case Step::Resolve: {
                std::string resolved = fakewin::HostPath(step.path);
                return resolved.substr(root_.string().size() + 1);
            }
            case Step::MakeFolder: return CreateDirectoryA(step.path.c_str(), nullptr) ? "ok" : "failed";
            case Step::CreateFile: {
                HANDLE file = CreateFileA(step.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) return "failed";
                CloseHandle(file);
                return "ok";
            }
        }
        return "?";
    }

    static std::string FindText(const std::string& pattern) {
        WIN32_FIND_DATAA data{};
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return "none";
        FindClose(find);
        bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // A folder's size is the file system's business: only files show theirs.
        return std::string(data.cFileName) + (folder ? " dir 4096" : " file " + std::to_string(data.nFileSizeLow));
    }

    // The answer to a Find or Resolve of one name that several names in its
    // host folder match, ignoring case: the first of them in the folder's own
    // order, as a fresh read of the folder meets them.
    std::string FirstInFolderOrder(const Step& step) const {
        const std::string relative = step.path.substr(3);  // below "c:\"
        const size_t slash = relative.rfind('\\');
        const std::string folder = relative.substr(0, slash), name = relative.substr(slash + 1);
        for (const auto& entry : fs::directory_iterator(root_ / folder)) {
            const std::string found = entry.path().filename().string();
            if (strcasecmp(found.c_str(), name.c_str()) != 0) continue;
            if (step.kind == Step::Resolve) return folder + "/" + found;
            return found + " file " + std::to_string(entry.file_size());
        }
        return "none";
    }
};

// The layer with its folder listings held between calls, and without.
class FakeFilesBothWays : public FakeFiles, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FakeFiles::SetUp();
        fakewin::FastPaths(GetParam());
    }
};

TEST_P(FakeFilesBothWays, ScenarioGetsTheAnswersOfFreshReads) {
    for (size_t i = 0; i < Scenario.size(); ++i) {
        const Step& step = Scenario[i];
        // Asked before the step runs: it may change the folder itself.
        const std::string expected =
            step.expected.empty() && step.kind >= Step::Find ? FirstInFolderOrder(step) : step.expected;
        const std::string answer = Run(step);
        if (step.kind >= Step::Find) EXPECT_EQ(answer, expected) << "step " << i << ": " << step.path;
    }
    EXPECT_EQ(fakewin::OpenHandleCount(), 0);
}

// A drive's root is found only when it holds something, and then reports its
// first name; the listing must follow the root's own changes too.
TEST_P(FakeFilesBothWays, DriveRootSearchFollowsChanges) {
    EXPECT_EQ(FindText("c:\\*.*"), "none");
    std::ofstream(root_ / "zeta") << "z";
    EXPECT_EQ(FindText("c:\\*.*"), "zeta file 1");
    std::ofstream(root_ / "Alpha") << "aa";
    EXPECT_EQ(FindText("c:\\*.*"), "Alpha file 2");
    fs::remove(root_ / "Alpha");
    fs::remove(root_ / "zeta");
    EXPECT_EQ(FindText("c:\\*.*"), "none");
}

INSTANTIATE_TEST_SUITE_P(Listings, FakeFilesBothWays, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "held" : "read_afresh"); });

// An empty drive root finds nothing (ERROR_FILE_NOT_FOUND), where a drive
// that is not mapped has no path at all (ERROR_PATH_NOT_FOUND): the stub
// tells the two apart.
TEST_F(FakeFiles, EmptyRootAndMissingDriveFailTheirOwnWays) {
    const struct { const char* pattern; DWORD error; } cases[] = {
        {"c:\\*.*", ERROR_FILE_NOT_FOUND},
        {"q:\\*.*", ERROR_PATH_NOT_FOUND},
        {"c:\\missing\\*.*", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAA data;
        EXPECT_EQ(FindFirstFileA(c.pattern, &data), INVALID_HANDLE_VALUE) << c.pattern;
        EXPECT_EQ(GetLastError(), c.error) << c.pattern;
    }
}

// CREATE_NEW refuses a file that is there under any case of its name and
// leaves it alone; CREATE_ALWAYS replaces it.
TEST_F(FakeFiles, CreateNewRefusesAnExistingFile) {
    const struct { DWORD disposition; bool opens; DWORD error; uintmax_t sizeAfter; } cases[] = {
        {CREATE_NEW, false, ERROR_FILE_EXISTS, 7},
        {CREATE_ALWAYS, true, 0, 0},
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / "old.txt") << "present";
        HANDLE file = CreateFileA("c:\\OLD.txt", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        else EXPECT_EQ(GetLastError(), c.error) << c.disposition;
        EXPECT_EQ(fs::file_size(root_ / "old.txt"), c.sizeAfter) << c.disposition;
    }
    HANDLE fresh = CreateFileA("c:\\new.txt", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    CloseHandle(fresh);
    EXPECT_TRUE(fs::exists(root_ / "new.txt"));
}

// CREATE_ALWAYS replaces a hidden or system file only when the call asks for
// the same attributes; otherwise Windows refuses with ERROR_ACCESS_DENIED and
// leaves the file whole (Wine replaces it all the same). The attributes lie
// where Wine keeps them on a Linux drive, in user.DOSATTRIB.
TEST_F(FakeFiles, HiddenAndSystemFilesAreReplacedOnlyWithTheirAttributes) {
    constexpr DWORD HIDDEN = 0x2, SYSTEM = 0x4;  // the stub never names them
    const struct { const char* stored; DWORD disposition, attributes; bool opens; DWORD error; } cases[] = {
        {"0x2", CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, false, ERROR_ACCESS_DENIED},
        {"0x4", CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, false, ERROR_ACCESS_DENIED},
        {"0x26", CREATE_ALWAYS, HIDDEN, false, ERROR_ACCESS_DENIED},  // system is not asked for
        {"0x6", CREATE_ALWAYS, HIDDEN | SYSTEM, true, 0},
        {"0x2", CREATE_ALWAYS, HIDDEN, true, 0},
        {"0x20", CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, true, 0},  // archive only
        {"0x2", OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, true, 0},  // written in place, not replaced
        {"0x2", CREATE_NEW, HIDDEN, false, ERROR_FILE_EXISTS},
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / "held.txt") << "present";
        ASSERT_EQ(setxattr((root_ / "held.txt").c_str(), "user.DOSATTRIB", c.stored, strlen(c.stored), 0), 0);
        HANDLE file = CreateFileA("c:\\HELD.txt", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, c.disposition,
                                  c.attributes, nullptr);
        std::string row = std::string(c.stored) + " " + std::to_string(c.disposition) + " " +
                          std::to_string(c.attributes);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << row;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        else EXPECT_EQ(GetLastError(), c.error) << row;
        EXPECT_EQ(fs::file_size(root_ / "held.txt"), c.opens && c.disposition == CREATE_ALWAYS ? 0u : 7u) << row;
        fs::remove(root_ / "held.txt");
    }
    // A hidden folder takes new files as any other.
    fs::create_directories(root_ / "Hidden");
    ASSERT_EQ(setxattr((root_ / "Hidden").c_str(), "user.DOSATTRIB", "0x12", 4, 0), 0);
    HANDLE inside = CreateFileA("c:\\hidden\\new.txt", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(inside, INVALID_HANDLE_VALUE);
    if (inside != INVALID_HANDLE_VALUE) CloseHandle(inside);
}

// Sharing both ways, as Windows (and Wine) decide it: each open handle's
// access must lie in the other's sharing. The first row is a program
// extracting an entry named like itself: refused before anything is truncated.
TEST_F(FakeFiles, SharingIsCheckedBothWays) {
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    const struct { DWORD heldAccess, heldShare, access, share; bool opens; } cases[] = {
        {R, SR, W, SW, false},          // the stub's output over its own program
        {R, SR, R, SR | SW, true},
        {R, SR, R, SW, false},          // the new open does not let the held one read
        {R, SR | SW, W, SW, false},     // nor here, though the held one shares writing
        {R, SR | SW, W, SR | SW, true},
        {W, SW, R, SR | SW, false},     // an output being written is not shared for reading
        {W, SR | SW, W, SR | SW, true},
        {R, 0, 0, 0, true},             // no data access: never refused
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / "self.exe") << "program";
        HANDLE held = CreateFileA("c:\\self.exe", c.heldAccess, c.heldShare, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HANDLE second = CreateFileA("c:\\Self.EXE", c.access, c.share, nullptr,
                                    c.access & W ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string row = std::to_string(c.heldAccess >> 30) + "/" + std::to_string(c.heldShare) + " then " +
                          std::to_string(c.access >> 30) + "/" + std::to_string(c.share);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens) << row;
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << row;
        CloseHandle(held);
        EXPECT_EQ(fs::file_size(root_ / "self.exe"), c.opens && (c.access & W) ? 0u : 7u) << row;
    }
}

// Names as Win32 treats them (Wine's answers, call by call): reserved
// characters and control characters refused with ERROR_INVALID_NAME in any
// component; trailing dots and blanks dropped from the last component, one
// trailing dot from the others; paths over 259 characters refused, as
// Windows refuses them (Wine takes 260).
TEST_F(FakeFiles, NamesAreTreatedAsWin32TreatsThem) {
    enum Call { File, Folder, Find };
    constexpr DWORD ERROR_INVALID_NAME = 123, ERROR_FILENAME_EXCED_RANGE = 206;  // the stub never names them
    const std::string folder = "c:\\" + std::string(100, 'p');
    const std::string long259 = folder + "\\" + std::string(155, 'p');  // 259 characters
    const struct { Call call; std::string path; DWORD error; } cases[] = {
        {File, "c:\\z.", 0},
        {File, "c:\\w ", 0},
        {File, "c:\\v. . ", 0},
        {Find, "c:\\v..", 0},
        {Folder, "c:\\a.\\", 0},
        {File, "c:\\a.\\b", 0},
        {File, "c:\\a\\   ", ERROR_ACCESS_DENIED},     // the folder a itself
        {Find, "c:\\a\\ . ", ERROR_FILE_NOT_FOUND},  // dropped whole: the search ends in a separator
        {Find, "c:\\a\\...", ERROR_FILE_NOT_FOUND},
        {Find, "c:\\a\\.", 0},                       // the folder a itself
        {Folder, "c:\\s \\", 0},             // a blank stays on a folder in the middle
        {File, "c:\\s \\t", 0},
        {Folder, "c:\\m..", 0},
        {Folder, "c:\\dd", 0},
        {Folder, "c:\\dd\\a..\\", 0},       // one dot goes: "a."
        {File, "c:\\dd\\.x.", 0},
        {Folder, "c:\\.. ", ERROR_ALREADY_EXISTS},  // the root, once the blank and the dots go
        {File, "c:\\.. \\x", ERROR_PATH_NOT_FOUND},
        {File, "c:\\dd\\.", ERROR_ACCESS_DENIED},  // the folder dd itself
        {File, "c:\\...\\x", ERROR_INVALID_NAME},
        {Folder, "c:\\dd\\...\\", ERROR_INVALID_NAME},
        {File, "c:\\k|l", ERROR_INVALID_NAME},
        {File, "c:\\k<l", ERROR_INVALID_NAME},
        {File, "c:\\k>l", ERROR_INVALID_NAME},
        {File, "c:\\k\"l", ERROR_INVALID_NAME},
        {File, "c:\\k?l", ERROR_INVALID_NAME},
        {File, "c:\\k*l", ERROR_INVALID_NAME},
        {File, "c:\\k|d\\x", ERROR_INVALID_NAME},
        {File, "c:\\c\x01x", ERROR_INVALID_NAME},
        {Folder, "c:\\c\x1Fx", ERROR_INVALID_NAME},
        {Folder, "c:\\e\tx", ERROR_INVALID_NAME},
        {Folder, "c:\\k|d", ERROR_INVALID_NAME},
        {Find, "c:\\k|l", ERROR_FILE_NOT_FOUND},
        // A network path is no folder of any drive.
        {Folder, "\\\\srv\\share", ERROR_PATH_NOT_FOUND},
        {File, "\\\\srv\\share\\x", ERROR_PATH_NOT_FOUND},
        {Find, "\\\\srv\\share\\x", ERROR_PATH_NOT_FOUND},
        {File, "//srv/share/x", ERROR_PATH_NOT_FOUND},
        {Folder, folder, 0},
        {File, long259, 0},
        {Find, long259, 0},
        {File, long259 + "q", ERROR_FILENAME_EXCED_RANGE},
        {Folder, long259 + "q", ERROR_FILENAME_EXCED_RANGE},
        {Find, long259 + "q", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        bool done = false;
        if (c.call == File) {
            HANDLE file = CreateFileA(c.path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            done = file != INVALID_HANDLE_VALUE;
            if (done) CloseHandle(file);
        } else if (c.call == Folder) {
            done = CreateDirectoryA(c.path.c_str(), nullptr);
        } else {
            WIN32_FIND_DATAA data;
            HANDLE find = FindFirstFileA(c.path.c_str(), &data);
            done = find != INVALID_HANDLE_VALUE;
            if (done) FindClose(find);
        }
        EXPECT_EQ(done, c.error == 0) << c.path;
        if (!done) EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    std::vector<std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        tree.push_back(entry.path().lexically_relative(root_).string());
    std::sort(tree.begin(), tree.end());
    const std::string p100(100, 'p');
    EXPECT_EQ(tree, (std::vector<std::string>{"a", "a/b", "dd", "dd/.x", "dd/a.", "m", p100,
                                              p100 + "/" + std::string(155, 'p'), "s ", "s /t", "v", "w", "z"}));
}

// A file open without FILE_SHARE_WRITE cannot be opened for writing, as on
// Windows (a program extracting an entry named like itself); reading, and
// writing a file shared for writing, go on.
TEST_F(FakeFiles, WriteSharingIsEnforced) {
    const struct { DWORD heldShare; DWORD access; bool opens; } cases[] = {
        {FILE_SHARE_READ, GENERIC_WRITE, false},
        {FILE_SHARE_READ, GENERIC_READ, true},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, true},
    };
    for (const auto& c : cases) {
        std::ofstream(root_ / "self.exe") << "program";
        HANDLE held = CreateFileA("c:\\self.exe", GENERIC_READ, c.heldShare, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HANDLE second = CreateFileA("c:\\SELF.exe", c.access, FILE_SHARE_WRITE | FILE_SHARE_READ, nullptr,
                                    c.access == GENERIC_WRITE ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens) << c.heldShare << " " << c.access;
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(held);
        // A refused open leaves the file as it was.
        EXPECT_EQ(fs::file_size(root_ / "self.exe"), c.opens && c.access == GENERIC_WRITE ? 0u : 7u);
    }
}

// Windows holds the current folder open without FILE_SHARE_DELETE: neither
// it nor a folder above it can be removed by the shell's delete. Once
// another folder is the current one, the delete goes through.
TEST_F(FakeFiles, TheCurrentFolderCannotBeRemoved) {
    fs::create_directories(root_ / "Top" / "Held" / "below");
    std::ofstream(root_ / "Top" / "Held" / "file.txt") << "x";
    std::ofstream(root_ / "Top" / "beside.txt") << "y";
    fs::create_directories(root_ / "Top" / "Other");
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\top\\held"));
    char from[] = "c:\\Top\0";
    SHFILEOPSTRUCTA request = {};
    request.wFunc = FO_DELETE;
    request.pFrom = from;
    request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    EXPECT_NE(SHFileOperationA(&request), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "Top" / "Held"));

    ASSERT_TRUE(SetCurrentDirectoryA("c:\\"));
    EXPECT_EQ(SHFileOperationA(&request), 0);
    EXPECT_EQ(DriveContents(), std::vector<std::string>{});
}

}  // namespace
