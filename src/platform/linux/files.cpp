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

// Finds `name` in `directory`, exactly or else ignoring case, as Windows does.
std::string MatchCase(const std::string& directory, const std::string& name) {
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

std::string HostPath(std::string_view windowsPath) {
    std::string absolute = AbsoluteWindowsPath(windowsPath);
    if (absolute.empty()) return {};
    auto drive = F().drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(absolute[0]))));
    if (drive == F().drives.end()) return {};
    std::string host = drive->second;
    for (const std::string& part : SplitComponents(absolute.substr(2))) host += "/" + MatchCase(host, part);
    if (!windowsPath.empty() && IsSeparator(windowsPath.back()) && absolute.size() > 3) host += "/";
    return host;
}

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
void RecordFileCall(const char* call, const std::string& path, uint32_t asked, uint32_t done) {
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

bool FillFindData(const std::string& hostPath, const std::string& name, WIN32_FIND_DATAA* data) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return false;
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
    return true;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    bool write = (access & GENERIC_WRITE) != 0;
    if (TakeFault(Fault::CreateFile, name)) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::string host = HostPath(name);
    if (host.empty() || HasWildcard(name)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    bool exists = stat(host.c_str(), &st) == 0;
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
    int fd = open(host.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorCode(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    Object* object = NewObject(Object::File);
    object->fd = fd;
    object->path = name;
    object->forWrite = write;
    return object;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
    Object* object = AsObject(file, Object::File);
    if (read) *read = 0;
    if (!object) return FALSE;
    DWORD asked = toRead;
    uint32_t limit = 0;
    if (TakeFault(Fault::ShortRead, object->path, &limit)) toRead = std::min(toRead, limit);
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(object->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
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
    off_t position = lseek(object->fd, offset, whence);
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
    std::string hostFolder = HostPath(folder);
    struct stat st;
    if (hostFolder.empty() || stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> matches;
    if (!HasWildcard(last)) {
        std::string name = MatchCase(hostFolder, last);
        if (stat((hostFolder + "/" + name).c_str(), &st) == 0) matches.push_back(name);
    } else {
        if (folder.size() > 3) {  // every folder but a drive root reports . and ..
            for (const char* dot : {".", ".."})
                if (WildcardMatch(last, dot)) matches.push_back(dot);
        }
        if (DIR* dir = opendir(hostFolder.c_str())) {
            std::vector<std::string> names;
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && WildcardMatch(last, name)) names.push_back(name);
            }
            closedir(dir);
            std::sort(names.begin(), names.end());
            matches.insert(matches.end(), names.begin(), names.end());
        }
    }
    if (matches.empty()) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!FillFindData(hostFolder + "/" + matches[0], matches[0], data)) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Object* object = NewObject(Object::Find);
    object->path = text;
    object->hostDirectory = hostFolder;
    object->pending.assign(matches.begin() + 1, matches.end());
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
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
    free(memory);
    return TRUE;
}
