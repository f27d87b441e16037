// State shared by the areas of the headless layer (files, user32, gdi32,
// shell32). Internal to platform/linux; tests use fake.h.
#pragma once
#include <string>

#include "platform/linux/fake.h"

namespace fakewin {

// Every HANDLE the layer gives out points at one of these.
struct Object {
    enum Kind { File, Find, Process, Heap } kind;
    int fd = -1;
    std::string path;     // Windows path as given
    bool forWrite = false;
    // File: the sharing it allows others, and the host file it is (device, inode).
    DWORD share = 0;
    uint64_t device = 0, inode = 0;
    // File: read ahead when opened for reading only and without
    // FILE_SHARE_WRITE (nobody can change it meanwhile). ahead[aheadPos,
    // aheadLen) are the next bytes; aheadStart is the file offset of ahead[0],
    // so the handle stands at aheadStart + aheadPos and the descriptor at
    // aheadStart + aheadLen.
    bool readAhead = false;
    std::vector<char> ahead;
    int64_t aheadStart = 0;
    size_t aheadPos = 0, aheadLen = 0;
    int64_t position = 0;  // File without read-ahead: where the descriptor stands
    // Find: the folder searched (a search reports its first match only)
    std::string hostDirectory;
    // Process: stand-in state
    int waitsLeft = 0;         // waits until it ends
    int pollsWithoutWait = 0;  // exit-code polls since the last wait
    DWORD exitCode = 0;
};

Object* NewObject(Object::Kind kind);
void DeleteObject(Object* object);
Object* AsObject(HANDLE handle, Object::Kind kind);  // null when not a live object of that kind
void SetLastErrorCode(DWORD code);

// Fault check: true when the call (kind, path) must fail now; `amount` gets the rule's amount.
bool TakeFault(Fault kind, std::string_view path, uint32_t* amount = nullptr);

// Adds a ReadFile or WriteFile to the record FileCalls() reports.
void RecordFileCall(const char* call, const std::string& path, uint32_t asked, uint32_t done);
bool KeepingCallRecords();  // see KeepCallRecords

// Per-area resets, called by Reset().
void ResetFiles();
void ResetUser32();
void ResetGdi32();
void ResetShell32();

// Windows path of the current folder, e.g. "c:\" or "c:\Temp0".
const std::string& CurrentFolder();
// Normalised absolute Windows form of a path ("c:\a\b"), empty if it has no drive.
std::string AbsoluteWindowsPath(std::string_view windowsPath);
// Wildcard match the Windows way: '*' any run, '?' one character, case-insensitive;
// "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace fakewin
