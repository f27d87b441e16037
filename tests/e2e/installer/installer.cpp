// testinstaller: the setup program of the end-to-end tests. It writes a
// report to c:\setup-report.txt, outside the temporary folder that is deleted
// after it:
//   cwd=FOLDER        its current folder when it started
//   self=PATH         its own file
//   parent=NAME       the program that started it
//   seen=NAME         one line per name in its current folder (sorted)
//   stub-cpu-ms=N     processor time (user + kernel) the parent used while
//                     this program ran, -1 when it cannot be measured
//   done
// It stays for `RunMs` milliseconds, long enough that a stub which polls
// instead of waiting shows it in its processor time, and ends with exit code
// 3: the stub must not care.
//
// When a file hold.txt lies beside it holding a number of milliseconds, it
// first starts a copy of itself that keeps hold.txt open, unshared, for that
// long after this program has ended: a program left running by the setup
// program, which keeps the temporary folder from being deleted.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD RunMs = 2000;
constexpr int ExitCode = 3;
const char ReportPath[] = "c:\\setup-report.txt";

struct Parent {
    DWORD id = 0;
    std::string name;
};

Parent FindParent() {
    Parent parent;
    DWORD self = GetCurrentProcessId();
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return parent;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
        if (entry.th32ProcessID == self) parent.id = entry.th32ParentProcessID;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
        if (parent.id && entry.th32ProcessID == parent.id) parent.name = entry.szExeFile;
    CloseHandle(snap);
    return parent;
}

unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Sum of the processor time of every thread of the process, in 100 ns units;
// -1 when it cannot be read. Threads are asked one by one because Wine
// reports another process's times only per thread.
long long ProcessCpu(DWORD processId) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    long long total = 0;
    bool any = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        FILETIME created, ended, kernel, user;
        if (GetThreadTimes(thread, &created, &ended, &kernel, &user)) {
            total += static_cast<long long>(Ticks(kernel) + Ticks(user));
            any = true;
        }
        CloseHandle(thread);
    }
    CloseHandle(snap);
    return any ? total : -1;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

const char HoldName[] = "hold.txt";
const char HoldSwitch[] = "--hold ";

// The copy started for hold.txt: opens it without sharing, keeps it open for
// `ms` milliseconds.
int Hold(const char* path, DWORD ms) {
    HANDLE file = INVALID_HANDLE_VALUE;
    // The starter's probe may have the file open for a moment: try again.
    for (int i = 0; i < 200 && file == INVALID_HANDLE_VALUE; ++i) {
        file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) Sleep(10);
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    Sleep(ms);
    CloseHandle(file);
    return 0;
}

// Starts the holding copy when hold.txt is present; waits until it holds the
// file, so that the stub cannot delete the folder before.
void StartHolder(const std::string& cwd, const char* self) {
    std::string hold = cwd + "\\" + HoldName;
    FILE* in = std::fopen(hold.c_str(), "r");
    if (!in) return;
    unsigned long ms = 0;
    if (std::fscanf(in, "%lu", &ms) != 1) ms = 0;
    std::fclose(in);
    std::string command = "\"" + std::string(self) + "\" " + HoldSwitch + std::to_string(ms) + " " + hold;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    for (int i = 0; i < 200; ++i) {  // until the copy has the file open (at most 2 s)
        HANDLE probe = CreateFileA(hold.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return;
        CloseHandle(probe);
        Sleep(10);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    if (const char* hold = std::strstr(commandLine, HoldSwitch)) {
        char* rest = nullptr;
        unsigned long ms = std::strtoul(hold + std::strlen(HoldSwitch), &rest, 10);
        return Hold(rest + 1, ms);
    }
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    Parent parent = FindParent();
    std::vector<std::string> seen = NamesIn(cwd);
    StartHolder(cwd, self);

    long long before = parent.id ? ProcessCpu(parent.id) : -1;
    Sleep(RunMs);
    long long after = parent.id ? ProcessCpu(parent.id) : -1;
    long long cpuMs = (before < 0 || after < 0) ? -1 : (after - before) / 10000;

    FILE* report = std::fopen(ReportPath, "w");
    if (!report) return 1;
    std::fprintf(report, "cwd=%s\nself=%s\nparent=%s\n", cwd, self, parent.name.c_str());
    for (const std::string& name : seen) std::fprintf(report, "seen=%s\n", name.c_str());
    std::fprintf(report, "stub-cpu-ms=%lld\ndone\n", cpuMs);
    std::fclose(report);
    return ExitCode;
}
