#include "sfxbuild/program_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sfxbuild/interrupt_cleanup.h"

namespace sfxbuild {

constexpr size_t BufferSize = 1 << 20;

ProgramFile::~ProgramFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) {
        ForgetTemporary();
        unlink(temporary_.c_str());
    }
}

bool ProgramFile::Fail(const std::string& what, std::string* error) {
    *error = what + ": " + strerror(errno);
    return false;
}

bool ProgramFile::Open(const std::string& target, bool replace, std::string* error) {
    target_ = target;
    replace_ = replace;
    if (!replace && access(target.c_str(), F_OK) == 0) {
        *error = target + " exists already (use --force to replace it)";
        return false;
    }
    std::filesystem::path path(target);
    std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
    std::string pattern = folder + "/." + path.filename().string() + ".XXXXXX";
    fd_ = CreateTemporaryFile(pattern.data());
    if (fd_ < 0) return Fail("cannot create a file in " + folder, error);
    temporary_ = pattern;
    buffer_.reserve(BufferSize);
    return true;
}

bool ProgramFile::Flush(std::string* error) {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail("cannot write " + temporary_, error);
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool ProgramFile::Write(const void* data, size_t size, std::string* error) {
    auto bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > BufferSize && !Flush(error)) return false;
    if (size >= BufferSize) {
        buffer_.assign(bytes, bytes + size);
        if (!Flush(error)) return false;
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += size;
    return true;
}

bool ProgramFile::WriteAt(uint64_t position, const void* data, size_t size, std::string* error) {
    if (!Flush(error)) return false;
    if (pwrite(fd_, data, size, static_cast<off_t>(position)) != static_cast<ssize_t>(size))
        return Fail("cannot write " + temporary_, error);
    return true;
}

bool ProgramFile::TruncateTo(uint64_t position, std::string* error) {
    if (!Flush(error)) return false;
    if (ftruncate(fd_, static_cast<off_t>(position)) != 0 || lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
        return Fail("cannot cut back " + temporary_, error);
    position_ = position;
    return true;
}

bool ProgramFile::ReadBack(uint64_t position, size_t size, std::vector<uint8_t>* out, std::string* error) {
    if (!Flush(error)) return false;
    out->resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd_, out->data() + done, size - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail("cannot read back " + temporary_, error);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ProgramFile::Commit(std::string* error) {
    if (!Flush(error)) return false;
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0777 & ~mask) != 0) return Fail("cannot make " + temporary_ + " executable", error);
    if (fsync(fd_) != 0) return Fail("cannot write " + temporary_, error);
    close(fd_);
    fd_ = -1;
    // Without --force, a target that appeared meanwhile is not replaced.
    // (A file system without hard links gets the plain rename after a check.)
    if (!replace_ && link(temporary_.c_str(), target_.c_str()) == 0) {
        unlink(temporary_.c_str());
    } else if (!replace_ && (errno == EEXIST || access(target_.c_str(), F_OK) == 0)) {
        *error = target_ + " exists already (use --force to replace it)";
        return false;
    } else if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        return Fail("cannot replace " + target_, error);
    }
    ForgetTemporary();
    temporary_.clear();
    return true;
}

}  // namespace sfxbuild
