// State shared by the areas of the headless layer (paths, files, folders,
// process, user32, gdi32, shell32). Internal to platform/linux; tests use fake.h.
#pragma once
#include <string>

#include "platform/linux/fake.h"

// Errors of the layer that the stub never names (winapi.h holds those it does).
#define ERROR_INVALID_NAME 123
#define ERROR_FILENAME_EXCED_RANGE 206
// Attributes the stub never passes, which the layer reads from the host file.
#define FILE_ATTRIBUTE_HIDDEN 0x02
#define FILE_ATTRIBUTE_SYSTEM 0x04

namespace fakewin {

// Every HANDLE the layer gives out points at one of these.
struct Object {
    enum Kind { File, Find, Process, Heap } kind;
    int fd = -1;
    std::string path;     // Windows path as given
    bool forRead = false, forWrite = false;
    // File: the sharing it allows others, and the host file it is (device, inode).
    DWORD share = 0;
    uint64_t device = 0, inode = 0;
    // File: read ahead when the fast paths are on and it is opened for reading
    // only and without FILE_SHARE_WRITE (nobody can change it meanwhile). ahead[aheadPos,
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
// True when Windows would refuse to open the host file (device, inode) for
// reading and/or writing with sharing `share` while its live handles are
// open: a handle's access must be in the other's sharing, both ways.
bool ShareConflict(uint64_t device, uint64_t inode, bool read, bool write, DWORD share);
void SetLastErrorCode(DWORD code);  // see LastErrorCode
bool FastPathsOn();                 // see FastPaths

// Fault check: true when the call (kind, path) must fail now; `amount` gets the rule's amount.
bool TakeFault(Fault kind, std::string_view path, uint32_t* amount = nullptr);

// Adds a ReadFile or WriteFile to the record FileCalls() reports.
void RecordFileCall(const char* call, const std::string& path, uint32_t asked, uint32_t done);
bool KeepingCallRecords();  // see KeepCallRecords

// Per-area resets, called by Reset().
void ResetPaths();
void ResetProcess();
void ResetUser32();
void ResetGdi32();
void ResetShell32();

// --- Paths (paths.cpp) ---
// Characters Windows counts in a text of the program's ANSI code page, as
// UTF-16 units: bytes, but in a UTF-8 program one per character (two beyond
// U+FFFF, one per broken sequence).
size_t AnsiCharCount(std::string_view text);
// Bytes of the longest beginning of `text` that holds whole characters only
// and takes at most `bytes`.
size_t AnsiWholeCharsWithin(std::string_view text, size_t bytes);
bool IsSeparator(char c);               // '\\' or '/'
bool HasWildcard(std::string_view path);  // '*' or '?' in it
// Windows path of the current folder, e.g. "c:\" or "c:\Temp0".
const std::string& CurrentFolder();
void SetCurrentFolder(const std::string& absolute);
// True when the host folder `host` is the current folder or holds it:
// Windows keeps the current folder open without FILE_SHARE_DELETE, so
// neither can be removed.
bool HoldsCurrentFolder(const std::string& host);
// Normalised absolute Windows form of a path ("c:\a\b"), empty if it has no
// drive or names nothing Windows could open. Trailing dots and blanks go as
// Win32 drops them: "c:\x." is "c:\x".
std::string AbsoluteWindowsPath(std::string_view windowsPath);
// Longest path the "A" calls take, in characters as AnsiCharCount counts
// them: MAX_PATH less its NUL, as Windows counts it without long paths
// enabled. Wine takes one more (260), so a path of exactly 260 characters is
// written under Wine and refused here, as on Windows.
constexpr size_t AnsiPathLimit = 259;
// Why CreateFileA or CreateDirectoryA refuses a path before looking at the
// disk: ERROR_FILENAME_EXCED_RANGE for one over AnsiPathLimit,
// ERROR_INVALID_NAME for one with < > " | ? * or a control character, or a
// component that normalisation leaves as ".." ("...\"); 0 when neither.
DWORD PathNameError(std::string_view windowsPath);
// What a name lookup in a folder found.
enum class Lookup { Found, Missing, Unknown };  // Unknown: no listing said, the folder was read instead
// Finds `name` in the host folder `directory`: exactly or else ignoring case,
// as Windows does; answered from the folder's listing when one is held.
// Callers have called SyncListings() since their last change to the folder.
std::string MatchCase(const std::string& directory, const std::string& name, Lookup* lookup = nullptr);
// Host path of an absolute Windows path ("c:\a\b"), each component matched
// the Windows way; empty when the drive is not mapped. `last` tells whether
// the final component was found in a listing. After SyncListings().
std::string ResolveHost(const std::string& absolute, Lookup* last = nullptr);
// HostPath, telling also whether a listing found the final component.
std::string HostPathOf(std::string_view windowsPath, Lookup* last);

}  // namespace fakewin
