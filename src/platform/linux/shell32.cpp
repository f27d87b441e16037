// Headless shell32 and the process stand-in: ShellExecuteExA starts a scripted
// program, the waits and exit-code polls drive its life, ShellExecuteA only
// records, and SHFileOperationA deletes for real.
#include <string.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/world.h"

namespace fakewin {
namespace {

// Plays the Windows shell, process waiting and the clock for tests, with one static world that the
// calls record into and the fakewin accessors read or script. A launch that asks for a process
// handle gets an Object seeded from the scripted program; MsgWaitForMultipleObjects counts its
// waits down and GetExitCodeProcess reports whether it still runs. SetProgram must come before the
// launch it steers, because the wait count and exit code are copied into the Object at that
// moment. Existence checks and deletions reach the real disk through HostPath.
struct ShellWorld {
    std::vector<ShellRecord> calls;
    FakeProgram program;
    // Coming FO_DELETE calls to refuse before the disk is touched: with 2, two calls fail and the
    // third deletes.
    int failDeletes = 0;
    std::vector<WaitRecord> waits;
    std::vector<DWORD> sleeps;
    DWORD ticks = 0;
    DWORD tickStep = DefaultTickStep;
};

ShellWorld& S() {
    static ShellWorld world;
    return world;
}

// Null gets its own text, so a record tells it from an empty string.
std::string TextOrNull(const char* text) { return text ? text : "(null)"; }

// Windows path of the file ShellExecuteExA is asked to start.
std::string ProgramPath(const std::string& file, const std::string& directory) {
    bool absolute = (file.size() >= 2 && file[1] == ':') || (!file.empty() && (file[0] == '\\' || file[0] == '/'));
    if (absolute || directory.empty()) return file;
    std::string path = directory;
    // "C:\T" and "a.exe" give "C:\T\a.exe", while "C:\" gets no second separator. The directory is
    // not empty here, so back() is valid.
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + file;
}

bool IsFile(const std::string& windowsPath) {
    std::string host = HostPath(windowsPath);
    struct stat st;
    // An empty host path means the name has no place on the host. A folder exists for stat but
    // fails S_ISREG, so it cannot be started.
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes what lies in the folder `host` but the folders that hold the
// current one (HoldsCurrentFolder), whose own contents go the same way:
// Windows deletes all it can and leaves those.
void DeleteAroundCurrentFolder(const std::string& host) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
        std::string path = entry.path().string();
        if (HoldsCurrentFolder(path))
            DeleteAroundCurrentFolder(path);
        else
            std::filesystem::remove_all(path, error);
    }
}

// Deletes one name of a pFrom list; false when it is missing or refused.
bool DeleteTree(const std::string& name) {
    std::string absolute = AbsoluteWindowsPath(name);
    // "C:\" is three characters long, so a name such as "C:\a" with four is the shortest that
    // passes.
    if (absolute.size() <= 3) return false;  // no drive roots, no unmapped names
    std::string host = HostPath(absolute);
    std::error_code error;
    if (host.empty() || !std::filesystem::exists(host, error)) return false;
    // The false result makes SHFileOperationA report an error although much of the tree is gone by
    // then.
    if (HoldsCurrentFolder(host)) {
        DeleteAroundCurrentFolder(host);
        return false;
    }
    std::filesystem::remove_all(host, error);
    return !error;
}

}  // namespace

const std::vector<ShellRecord>& ShellCalls() { return S().calls; }
void SetProgram(const FakeProgram& program) { S().program = program; }
void FailDeletes(int times) { S().failDeletes = times; }
const std::vector<WaitRecord>& Waits() { return S().waits; }
int WaitCount() { return static_cast<int>(S().waits.size()); }
const std::vector<DWORD>& Sleeps() { return S().sleeps; }
void SetTickStep(DWORD milliseconds) { S().tickStep = milliseconds; }
void ResetShell32() { S() = ShellWorld{}; }

}  // namespace fakewin

using namespace fakewin;

// Shell error codes the layer reports (the shell's own DE_ values).
constexpr int ShellErrorNotFound = 0x402;
constexpr int ShellErrorAccessDenied = 0x78;

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    ShellRecord record;
    record.call = "ShellExecuteExA";
    record.window = info->hwnd;
    record.verb = TextOrNull(info->lpVerb);
    record.file = TextOrNull(info->lpFile);
    record.parameters = TextOrNull(info->lpParameters);
    record.directory = TextOrNull(info->lpDirectory);
    record.show = info->nShow;
    record.size = info->cbSize;
    record.mask = info->fMask;
    record.currentDirectory = CurrentFolder();
    // Recorded before the checks, so launches that fail show up as well.
    S().calls.push_back(record);

    // Cleared first, so the caller reads null after a failure, without the mask bit, or when the
    // script withholds the handle.
    info->hProcess = nullptr;
    std::string file = info->lpFile ? info->lpFile : "";
    std::string directory = info->lpDirectory ? info->lpDirectory : "";
    if (S().program.failToStart || file.empty() || !IsFile(ProgramPath(file, directory))) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The hook runs before the process object exists, so whatever it does to the disk is done
    // before the caller's first wait or poll.
    if (S().program.onStart) S().program.onStart(file, directory);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));  // above 32: success
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) && !S().program.noHandle) {
        Object* process = NewObject(Object::Process);
        process->path = ProgramPath(file, directory);
        process->waitsLeft = S().program.waits;
        process->exitCode = S().program.exitCode;
        info->hProcess = process;
    }
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    ShellRecord record;
    record.call = "ShellExecuteA";
    record.window = window;
    record.verb = TextOrNull(verb);
    record.file = TextOrNull(file);
    record.parameters = TextOrNull(parameters);
    record.directory = TextOrNull(directory);
    record.show = show;
    record.currentDirectory = CurrentFolder();
    S().calls.push_back(record);
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));
}

int SHFileOperationA(LPSHFILEOPSTRUCTA operation) {
    ShellRecord record;
    record.call = "SHFileOperationA";
    record.window = operation->hwnd;
    record.function = operation->wFunc;
    record.flags = operation->fFlags;
    record.hasTo = operation->pTo != nullptr;
    record.currentDirectory = CurrentFolder();
    // The names lie end to end and an empty one closes the list: "a\0b\0\0" yields "a" and "b".
    // Without that second null the scan would run past the buffer. A null pFrom yields no names.
    for (const char* name = operation->pFrom; name && *name; name += strlen(name) + 1) record.from.push_back(name);
    S().calls.push_back(record);

    if (operation->wFunc != FO_DELETE) return ShellErrorAccessDenied;
    if (S().failDeletes > 0) {
        --S().failDeletes;
        return ShellErrorAccessDenied;
    }
    int result = 0;
    // A failed name does not stop the rest, and its error stays the result even if later names
    // succeed.
    for (const std::string& name : record.from)
        if (!DeleteTree(name)) result = ShellErrorNotFound;
    return result;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD code) {
    Object* process = AsObject(handle, Object::Process);
    if (!process) {
        SetLastErrorCode(6);  // ERROR_INVALID_HANDLE
        return FALSE;
    }
    // Polls of a running program are counted and a wait resets the count. At BusyPollLimit the
    // program is made to end, so a loop that polls without waiting still finishes.
    if (process->waitsLeft > 0 && ++process->pollsWithoutWait >= BusyPollLimit) process->waitsLeft = 0;
    *code = process->waitsLeft > 0 ? STILL_ACTIVE : process->exitCode;
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    S().waits.push_back({count, waitAll != FALSE, milliseconds, wakeMask});
    for (DWORD i = 0; i < count; ++i) {
        Object* process = AsObject(handles[i], Object::Process);
        if (!process) return WAIT_FAILED;
        process->pollsWithoutWait = 0;
        // With waitsLeft at 3, two waits report input and the third returns this handle's index.
        // The call does not block, and waitAll and the timeout are just recorded.
        if (process->waitsLeft > 0) --process->waitsLeft;
        if (process->waitsLeft == 0) return WAIT_OBJECT_0 + i;
    }
    return WAIT_OBJECT_0 + count;  // input arrived
}

void Sleep(DWORD milliseconds) { S().sleeps.push_back(milliseconds); }

// The step is added before returning, so with a step of 10 the first calls give 10 and 20. Sleep
// does not move this clock.
DWORD GetTickCount() { return S().ticks += S().tickStep; }
