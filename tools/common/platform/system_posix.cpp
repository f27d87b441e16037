/*
 * Does the system work with POSIX calls, a file descriptor serving as the FileHandle. Output
 * starts as a hidden file beside its target, is filled by WriteAll at the file offset and patched
 * through WriteAllAt, which leaves that offset alone; Finish sets its mode and flushes it, and
 * MoveInto gives it the final name. Nothing here calls ForgetTemporary, so the stop handler keeps
 * a registered name until the caller does. LastError reads errno, so it has to come before another
 * call changes it.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/interrupt_cleanup_posix.h"
#include "common/platform/system.h"

namespace sfxtools::platform {

FileHandle OpenForReading(const std::filesystem::path& path, FileFacts* facts) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return NoFile;
    }
    facts->size = static_cast<uint64_t>(st.st_size);
    facts->modified = st.st_mtime;
    // Only the owner's write bit counts: mode 0444 gives true, 0644 false, whoever runs the tool.
    facts->readOnly = !(st.st_mode & S_IWUSR);
    return fd;
}

bool FolderFacts(const std::filesystem::path& path, FileFacts* facts) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return false;
    facts->size = 0;
    facts->modified = st.st_mtime;
    facts->readOnly = !(st.st_mode & S_IWUSR);
    return true;
}

bool ErrorsGoToTerminal() { return isatty(STDERR_FILENO); }

int64_t ReadSome(FileHandle file, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(static_cast<int>(file), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool Rewind(FileHandle file) { return lseek(static_cast<int>(file), 0, SEEK_SET) == 0; }

void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

FileHandle CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* temporary) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // For out/setup this gives out/.setup.XXXXXX; the same folder keeps the later link or rename
    // within one file system. mkstemp() replaces the Xs in place, so the pattern then holds the
    // real name.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = CreateTemporaryFile(pattern.data());
    if (fd >= 0) *temporary = pattern;
    return fd < 0 ? NoFile : fd;
}

bool WriteAll(FileHandle file, const void* data, size_t size) {
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(static_cast<int>(file), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllAt(FileHandle file, uint64_t position, const void* data, size_t size) {
    return pwrite(static_cast<int>(file), data, size, static_cast<off_t>(position)) == static_cast<ssize_t>(size);
}

bool ReadAllAt(FileHandle file, uint64_t position, void* data, size_t size) {
    auto bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = pread(static_cast<int>(file), bytes, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        // Reaching the end of the file before `size` bytes are read counts as failure.
        if (n <= 0) return false;
        bytes += n;
        position += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CutAt(FileHandle file, uint64_t position) {
    int fd = static_cast<int>(file);
    // ftruncate() leaves the offset alone: after a cut from 100 to 60 the next write would land at
    // 100 with zeros before it, hence the seek.
    return ftruncate(fd, static_cast<off_t>(position)) == 0 && lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool Finish(FileHandle file) {
    // The mask can only be read by setting it, so it is put back at once. mkstemp() made the file
    // 0600; with a mask of 022 it becomes 0755.
    mode_t mask = umask(0);
    umask(mask);
    int fd = static_cast<int>(file);
    return fchmod(fd, 0777 & ~mask) == 0 && fsync(fd) == 0;
}

FileHandle OpenFolder(const std::filesystem::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? NoFile : fd;
}

bool IsSameFolder(FileHandle folder, const std::filesystem::path& path) {
    struct stat held{}, now{};
    // Inode numbers are unique only within a device, so both must match. stat() follows links, so
    // a link to the held folder counts as the same.
    return fstat(static_cast<int>(folder), &held) == 0 && stat(path.c_str(), &now) == 0 &&
           held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

bool RemoveFromFolder(FileHandle folder, const std::filesystem::path& name) {
    return unlinkat(static_cast<int>(folder), name.c_str(), 0) == 0;
}

bool MoveInto(const std::filesystem::path& temporary, const std::filesystem::path& target, bool replace,
              bool* exists) {
    // Without replace, a target that appeared meanwhile is not replaced. (A
    // file system without hard links gets the plain rename after a check.)
    *exists = false;
    // link() itself fails when the target exists, with no gap between check and creation.
    // Afterwards both names lead to the file, and the temporary one goes.
    if (!replace && link(temporary.c_str(), target.c_str()) == 0) {
        unlink(temporary.c_str());
        return true;
    }
    // errno is still that of link() and must be tested before access() can overwrite it.
    if (!replace && (errno == EEXIST || access(target.c_str(), F_OK) == 0)) {
        *exists = true;
        return false;
    }
    return rename(temporary.c_str(), target.c_str()) == 0;
}

bool WriteStandardOutput(const void* data, size_t size) { return WriteAll(STDOUT_FILENO, data, size); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO); }

std::string LastError() { return strerror(errno); }

bool MapFile(const std::filesystem::path& path, Mapping* mapping, std::string* error) {
    // Without O_NONBLOCK a FIFO would hold the open until a writer came.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot read " + path.string() + (fd < 0 ? std::string(": ") + strerror(errno) : ": not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    mapping->size = static_cast<size_t>(st.st_size);
    // mmap() refuses a length of 0, so an empty file succeeds without a mapping and leaves Unmap
    // nothing to release.
    if (mapping->size > 0) {
        void* data = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            *error = "cannot map " + path.string() + ": " + strerror(errno);
            close(fd);
            return false;
        }
        mapping->data = static_cast<const uint8_t*>(data);
        mapping->handles[0] = data;
    }
    // The mapping stays valid without the descriptor.
    close(fd);
    return true;
}

void Unmap(Mapping* mapping) {
    // The reset below clears the handle, so a repeated call does nothing.
    if (mapping->handles[0]) munmap(mapping->handles[0], mapping->size);
    *mapping = {};
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(".") : self.parent_path();
}

std::vector<std::string> CommandLine(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace sfxtools::platform
