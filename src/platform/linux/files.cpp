// kernel32 files over POSIX: open, read (with read-ahead when the fast paths
// are on), write, seek, size and close, with the injected faults of each.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/world.h"

using namespace fakewin;

namespace {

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

// The DOS attributes of a host file, kept where Wine keeps them on a Linux
// drive: "0x" and their hex value in the extended attribute user.DOSATTRIB.
// 0 without one.
DWORD DosAttributes(const std::string& host) {
    char text[32];
    ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    if (n < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    text[n] = 0;
    return static_cast<DWORD>(strtoul(text + 2, nullptr, 16));
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD attributes,
                   HANDLE) {
    bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    if (TakeFault(Fault::CreateFile, name)) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD error = PathNameError(name)) {
        SetLastErrorCode(error);
        return INVALID_HANDLE_VALUE;
    }
    Lookup lookup = Lookup::Unknown;
    std::string host = HostPathOf(name, &lookup);
    if (host.empty()) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    bool exists = lookup != Lookup::Missing && stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {  // folders need FILE_FLAG_BACKUP_SEMANTICS
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && disposition == CREATE_NEW) {  // under any case of its name
        SetLastErrorCode(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    int flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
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
    // Windows replaces a hidden or system file only when the call asks for
    // those attributes too (Wine replaces it all the same).
    if (exists && disposition == CREATE_ALWAYS &&
        (DosAttributes(host) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~attributes) != 0) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Checked before anything is truncated: an entry named like the running
    // program must leave it whole.
    if (exists && ShareConflict(st.st_dev, st.st_ino, read, write, share)) {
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
    object->forRead = read;
    object->forWrite = write;
    object->share = share;
    if (fstat(fd, &st) == 0) {
        object->device = st.st_dev;
        object->inode = st.st_ino;
    }
    object->readAhead = FastPathsOn() && !write && !(share & FILE_SHARE_WRITE);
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
    RecordFileCall("SetFilePointer", object->path, static_cast<uint32_t>(offset), static_cast<uint32_t>(position));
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
