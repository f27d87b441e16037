// kernel32 over POSIX: files, folders, searches, the module path, the heap and
// the end of the process. Windows paths are mapped through the drive map.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/linux/folder_listings.h"
#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct FileWorld {
    std::map<char, std::string> drives;  // upper-case letter -> host directory
    std::string current = "c:\\";
    std::string modulePath = "c:\\sfx.exe";
    std::set<Object*> live;
    std::vector<FaultRule> faults;
    std::function<void(unsigned)> onExit;
    DWORD lastError = 0;
    std::vector<FileCall> calls;
    bool keepRecords = true;  // records of calls are kept (KeepCallRecords)
};

FileWorld& F() {
    static FileWorld world;
    return world;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (IsSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Finds `name` in `directory` by reading the folder: exactly or else ignoring
// case, as Windows does; the first of several case-variants in the folder's
// own order. Used when no listing of the folder is held.
std::string MatchCaseByReading(const std::string& directory, const std::string& name) {
    struct stat st;
    std::string exact = directory + "/" + name;
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return name;
    std::string found = name;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// What a name lookup in a folder found.
enum class Lookup { Found, Missing, Unknown };  // Unknown: no listing said, the folder was read instead

// As MatchCaseByReading, answered from the folder's listing when one is held.
// Callers have called SyncListings() since their last change to the folder.
std::string MatchCase(const std::string& directory, const std::string& name, Lookup* lookup = nullptr) {
    if (lookup) *lookup = Lookup::Unknown;
    const FolderListing* listing = ListingOf(directory);
    if (listing) {
        auto variants = listing->byFolded.find(FoldCase(name));
        if (variants == listing->byFolded.end()) {
            if (lookup) *lookup = Lookup::Missing;
            return name;
        }
        const std::vector<std::string>& names = variants->second;
        if (names.size() == 1 || std::find(names.begin(), names.end(), name) != names.end()) {
            if (lookup) *lookup = Lookup::Found;
            return names.size() == 1 ? names[0] : name;  // the exact name first, as with lstat
        }
        // Several variants, none exact: which comes first depends on the folder's order.
    }
    return MatchCaseByReading(directory, name);
}

// Host path of an absolute Windows path ("c:\a\b"), each component matched
// the Windows way; empty when the drive is not mapped. `last` tells whether
// the final component was found in a listing. After SyncListings().
std::string ResolveHost(const std::string& absolute, Lookup* last = nullptr) {
    if (last) *last = Lookup::Unknown;
    auto drive = F().drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(absolute[0]))));
    if (drive == F().drives.end()) return {};
    std::string host = drive->second;
    bool missing = false;  // a component was missing: nothing below it exists
    for (const std::string& part : SplitComponents(std::string_view(absolute).substr(2))) {
        Lookup lookup = Lookup::Unknown;
        std::string name = missing ? part : MatchCase(host, part, &lookup);
        missing = missing || lookup == Lookup::Missing;
        if (last) *last = missing ? Lookup::Missing : lookup;
        host += "/";
        host += name;
    }
    return host;
}

}  // namespace

std::string AbsoluteWindowsPath(std::string_view input) {
    std::string path(input);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return {};  // network paths: no share is mapped
    char drive;
    std::string rest;
    const std::string& current = F().current;
    if (path.size() >= 2 && path[1] == ':') {
        drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        rest = path.substr(2);
        if (rest.empty() || rest[0] != '\\') {
            // Drive-relative: against the current folder when it is on that drive.
            std::string base = (std::tolower(static_cast<unsigned char>(current[0])) == drive) ? current.substr(2)
                                                                                                : std::string("\\");
            rest = base + "\\" + rest;
        }
    } else if (!path.empty() && path[0] == '\\') {
        drive = current[0];
        rest = path;
    } else {
        drive = current[0];
        rest = current.substr(2) + "\\" + path;
    }
    if (!std::isalpha(static_cast<unsigned char>(drive))) return {};
    std::vector<std::string> out;
    for (const std::string& part : SplitComponents(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    std::string result{static_cast<char>(std::tolower(static_cast<unsigned char>(drive))), ':'};
    for (const std::string& part : out) result += "\\" + part;
    if (out.empty()) result += "\\";
    return result;
}

namespace {

// HostPath, telling also whether a listing found the final component.
std::string HostPathOf(std::string_view windowsPath, Lookup* last) {
    if (last) *last = Lookup::Unknown;
    std::string absolute = AbsoluteWindowsPath(windowsPath);
    if (absolute.empty()) return {};
    SyncListings();
    std::string host = ResolveHost(absolute, last);
    if (host.empty()) return {};
    if (!windowsPath.empty() && IsSeparator(windowsPath.back()) && absolute.size() > 3) host += "/";
    return host;
}

}  // namespace

std::string HostPath(std::string_view windowsPath) { return HostPathOf(windowsPath, nullptr); }

void MapDrive(char letter, const std::string& hostDirectory) {
    std::string dir = hostDirectory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    F().drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = dir;
}

std::string CurrentDirectory() { return F().current; }
const std::string& CurrentFolder() { return F().current; }
void SetModulePath(const std::string& windowsPath) { F().modulePath = windowsPath; }
int OpenHandleCount() {
    return static_cast<int>(std::count_if(F().live.begin(), F().live.end(),
                                          [](Object* o) { return o->kind != Object::Heap; }));
}
const std::vector<FileCall>& FileCalls() { return F().calls; }
void KeepCallRecords(bool on) { F().keepRecords = on; }
bool KeepingCallRecords() { return F().keepRecords; }
void RecordFileCall(const char* call, const std::string& path, uint32_t asked, uint32_t done) {
    if (!F().keepRecords) return;
    F().calls.push_back({call, path, asked, done});
}
void InjectFault(const FaultRule& rule) { F().faults.push_back(rule); }
void OnExit(std::function<void(unsigned)> hook) { F().onExit = std::move(hook); }
void SetLastErrorCode(DWORD code) { F().lastError = code; }

bool TakeFault(Fault kind, std::string_view path, uint32_t* amount) {
    for (FaultRule& rule : F().faults) {
        if (rule.kind != kind || rule.times == 0) continue;
        if (!rule.pathContains.empty() && path.find(rule.pathContains) == std::string_view::npos) continue;
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        if (rule.times > 0) --rule.times;
        if (amount) *amount = rule.amount;
        return true;
    }
    return false;
}

Object* NewObject(Object::Kind kind) {
    Object* object = new Object();
    object->kind = kind;
    F().live.insert(object);
    return object;
}

void DeleteObject(Object* object) {
    F().live.erase(object);
    delete object;
}

Object* AsObject(HANDLE handle, Object::Kind kind) {
    auto* object = static_cast<Object*>(handle);
    if (!F().live.count(object) || object->kind != kind) return nullptr;
    return object;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        for (size_t i = 0; i <= name.size(); ++i)
            if (WildcardMatch(pattern.substr(1), name.substr(i))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != '?' &&
        std::tolower(static_cast<unsigned char>(pattern[0])) != std::tolower(static_cast<unsigned char>(name[0])))
        return false;
    return WildcardMatch(pattern.substr(1), name.substr(1));
}

void ResetFiles() {
    for (Object* object : F().live) delete object;
    F() = FileWorld{};
    CacheFolderListings(true);
}

void Reset() {
    ResetFiles();
    ResetUser32();
    ResetGdi32();
    ResetShell32();
}

}  // namespace fakewin

using namespace fakewin;

namespace {

void FillFindData(const struct stat& st, const std::string& name, WIN32_FIND_DATAA* data) {
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Size of a file's read-ahead: a local header, a name and a small entry's
// data come from one system call. Reads of half as much or more bypass it.
constexpr size_t ReadAheadSize = 65536;

// Reads until `count` bytes are in or the file ends; the count read.
size_t ReadFully(int fd, char* to, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, to + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// ReadFully through the file's read-ahead.
size_t ReadThroughAhead(Object& file, char* to, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (file.aheadPos < file.aheadLen) {
            size_t n = std::min(count - done, file.aheadLen - file.aheadPos);
            std::copy_n(file.ahead.data() + file.aheadPos, n, to + done);
            file.aheadPos += n;
            done += n;
            continue;
        }
        file.aheadStart += static_cast<int64_t>(file.aheadLen);
        file.aheadPos = file.aheadLen = 0;
        if (count - done >= ReadAheadSize / 2) {
            size_t n = ReadFully(file.fd, to + done, count - done);
            file.aheadStart += static_cast<int64_t>(n);
            return done + n;
        }
        if (file.ahead.empty()) file.ahead.resize(ReadAheadSize);
        ssize_t n;
        do n = ::read(file.fd, file.ahead.data(), ReadAheadSize);
        while (n < 0 && errno == EINTR);
        if (n <= 0) break;
        file.aheadLen = static_cast<size_t>(n);
    }
    return done;
}

// SetFilePointer on a file with read-ahead: a place within what was read
// ahead needs no system call.
off_t SeekThroughAhead(Object& file, int64_t offset, DWORD method) {
    bool fromEnd = method != FILE_BEGIN && method != FILE_CURRENT;  // as SetFilePointer takes any other
    int64_t target = method == FILE_CURRENT ? file.aheadStart + static_cast<int64_t>(file.aheadPos) + offset : offset;
    if (!fromEnd && target >= file.aheadStart && target <= file.aheadStart + static_cast<int64_t>(file.aheadLen)) {
        file.aheadPos = static_cast<size_t>(target - file.aheadStart);
        return target;
    }
    off_t position = lseek(file.fd, target, fromEnd ? SEEK_END : SEEK_SET);
    if (position >= 0) {  // a failed seek leaves the handle where it was
        file.aheadStart = position;
        file.aheadPos = file.aheadLen = 0;
    }
    return position;
}

// The first name in byte order in `hostFolder` that `pattern` matches; empty
// when none does. "." and ".." are not among the names.
std::string FirstMatch(const std::string& hostFolder, const std::string& pattern) {
    if (const FolderListing* listing = ListingOf(hostFolder)) {
        for (const std::string& name : listing->names)
            if (WildcardMatch(pattern, name)) return name;
        return {};
    }
    std::string first;
    if (DIR* dir = opendir(hostFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
            if (first.empty() || name < first) first = name;
        }
        closedir(dir);
    }
    return first;
}

// True when a live handle of the host file `st` was opened without letting
// others write: Windows then refuses every open for writing.
bool HeldAgainstWriting(const struct stat& st) {
    for (Object* object : F().live)
        if (object->kind == Object::File && object->device == st.st_dev && object->inode == st.st_ino &&
            !(object->share & FILE_SHARE_WRITE))
            return true;
    return false;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    bool write = (access & GENERIC_WRITE) != 0;
    if (TakeFault(Fault::CreateFile, name)) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    Lookup lookup = Lookup::Unknown;
    std::string host = HostPathOf(name, &lookup);
    if (host.empty() || HasWildcard(name)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    bool exists = lookup != Lookup::Missing && stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {  // folders need FILE_FLAG_BACKUP_SEMANTICS
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int flags = write ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case OPEN_EXISTING: break;
        default: break;
    }
    // Root ignores permission bits; Windows refuses to write a read-only file.
    if (exists && write && (st.st_mode & 0222) == 0) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && write && HeldAgainstWriting(st)) {
        SetLastErrorCode(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorCode(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    Object* object = NewObject(Object::File);
    object->fd = fd;
    object->path = name;
    object->forWrite = write;
    object->share = share;
    if (fstat(fd, &st) == 0) {
        object->device = st.st_dev;
        object->inode = st.st_ino;
    }
    object->readAhead = !write && !(share & FILE_SHARE_WRITE);
    return object;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
    Object* object = AsObject(file, Object::File);
    if (read) *read = 0;
    if (!object) return FALSE;
    DWORD asked = toRead;
    uint32_t limit = 0;
    if (TakeFault(Fault::ShortRead, object->path, &limit)) toRead = std::min(toRead, limit);
    char* to = static_cast<char*>(buffer);
    DWORD done = static_cast<DWORD>(object->readAhead ? ReadThroughAhead(*object, to, toRead)
                                                      : ReadFully(object->fd, to, toRead));
    if (!object->readAhead) object->position += done;
    RecordFileCall("ReadFile", object->path, asked, done);
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
    Object* object = AsObject(file, Object::File);
    if (written) *written = 0;
    if (!object || !object->forWrite) return FALSE;
    DWORD asked = toWrite;
    if (TakeFault(Fault::FailedWrite, object->path)) {
        RecordFileCall("WriteFile", object->path, asked, 0);
        return FALSE;
    }
    uint32_t shortBy = 0;
    if (TakeFault(Fault::ShortWrite, object->path, &shortBy)) toWrite = toWrite > shortBy ? toWrite - shortBy : 0;
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(object->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    object->position += done;
    RecordFileCall("WriteFile", object->path, asked, done);
    if (written) *written = done;
    return done == toWrite ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    Object* object = AsObject(file, Object::File);
    if (!object) return INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance))
                                  : static_cast<int64_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position;
    if (object->readAhead) {
        position = SeekThroughAhead(*object, offset, method);
    } else if (method == FILE_CURRENT && offset == 0) {  // asks where it stands: known
        position = object->position;
    } else {
        position = lseek(object->fd, offset, whence);
        if (position >= 0) object->position = position;
    }
    if (position < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
    Object* object = AsObject(file, Object::File);
    struct stat st;
    if (!object || fstat(object->fd, &st) != 0) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    return static_cast<DWORD>(st.st_size);
}

BOOL CloseHandle(HANDLE handle) {
    auto* object = static_cast<Object*>(handle);
    if (AsObject(handle, Object::File)) {
        bool fail = TakeFault(Fault::CloseHandle, object->path);
        ::close(object->fd);
        DeleteObject(object);
        return fail ? FALSE : TRUE;
    }
    if (AsObject(handle, Object::Process)) {
        DeleteObject(object);
        return TRUE;
    }
    return FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (TakeFault(Fault::CreateDirectory, path)) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string host = HostPath(path);
    if (host.empty() || HasWildcard(path) || mkdir(host.c_str(), 0755) != 0) {
        SetLastErrorCode(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    std::string host = HostPath(path);
    return (!host.empty() && rmdir(host.c_str()) == 0) ? TRUE : FALSE;
}

// Reports the first match only: the stub never asks for a second one.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string text = pattern ? pattern : "";
    if (text.empty() || IsSeparator(text.back())) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string absolute = AbsoluteWindowsPath(text);
    if (absolute.empty() || absolute.size() <= 3) {  // a bare drive root is no file
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    size_t cut = absolute.rfind('\\');
    std::string folder = absolute.substr(0, cut == 2 ? 3 : cut);
    std::string last = absolute.substr(cut + 1);
    SyncListings();
    Lookup folderLookup = Lookup::Unknown;
    std::string hostFolder = ResolveHost(folder, &folderLookup);
    struct stat st;
    // A folder with a listing is one; otherwise ask.
    bool isFolder = !hostFolder.empty() && folderLookup != Lookup::Missing &&
                    (ListingOf(hostFolder) || (stat(hostFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)));
    if (!isFolder) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string match;
    if (!HasWildcard(last)) {
        Lookup lookup = Lookup::Unknown;
        std::string name = MatchCase(hostFolder, last, &lookup);
        if (lookup != Lookup::Missing) match = name;
    } else if (folder.size() > 3 && WildcardMatch(last, ".")) {  // every folder but a drive root reports . and ..
        match = ".";
    } else if (folder.size() > 3 && WildcardMatch(last, "..")) {
        match = "..";
    } else {
        match = FirstMatch(hostFolder, last);
    }
    if (match.empty() || stat((hostFolder + "/" + match).c_str(), &st) != 0) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(st, match, data);
    Object* object = NewObject(Object::Find);
    object->path = text;
    object->hostDirectory = hostFolder;
    return object;
}

BOOL FindClose(HANDLE find) {
    Object* object = AsObject(find, Object::Find);
    if (!object) return FALSE;
    DeleteObject(object);
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string absolute = AbsoluteWindowsPath(path ? path : "");
    std::string host = HostPath(absolute);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    F().current = absolute;
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    const std::string& path = F().modulePath;
    if (size == 0) return 0;
    DWORD n = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    std::copy_n(path.data(), n, buffer);
    buffer[n] = 0;
    return path.size() >= size ? size : n;
}

HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }
DWORD GetLastError() { return F().lastError; }

void ExitProcess(UINT code) {
    if (F().onExit) F().onExit(code);
    fflush(stdout);
    fflush(stderr);
    _exit(static_cast<int>(code));
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x10000)); }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
    if (TakeFault(Fault::HeapAlloc, {})) return nullptr;
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
    free(memory);
    return TRUE;
}
