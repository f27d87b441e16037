/*
 * Collects the bytes of a program in a buffer and spills them to a temporary file, which Commit
 * moves to the target's place. Open comes first and settles the mode: for "-" nothing is spilled,
 * and buffer_ itself is the program. In file mode the methods that need the file's true content,
 * such as WriteAt, TruncateTo, ReadBack, View and Commit, call Flush first. A non-empty temporary_
 * means the file is still to be removed, which the destructor does after a failure.
 */
#include "sfxbuild/files/program_file.h"

#include <cstring>

#include "common/text/utf8.h"

namespace sfxtools {

namespace fs = std::filesystem;

constexpr size_t BufferSize = 1 << 20;
constexpr int LinkLimit = 40;  // as the Linux kernel follows at most

std::string FileBehindLinks(const std::string& target) {
    fs::path path = PathOfUtf8(target);
    std::error_code ec;
    // A relative link counts from the folder that holds it: out/app leading to ../bin/app gives
    // out/../bin/app. A name that does not exist is no link and ends the loop, so a target still
    // to be made is returned as it is.
    for (int i = 0; i < LinkLimit && fs::is_symlink(fs::symlink_status(path, ec)); ++i) {
        fs::path to = fs::read_symlink(path, ec);
        if (ec) break;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return Utf8OfPath(path);
}

ProgramFile::~ProgramFile() {
    if (file_ != platform::NoFile) platform::CloseFile(file_);
    if (!temporary_.empty()) {
        // Through the folder held open: its path may lead elsewhere by now.
        std::error_code ec;
        if (folder_ == platform::NoFile ||
            !platform::RemoveFromFolder(folder_, PathOfUtf8(temporary_).filename()))
            std::filesystem::remove(PathOfUtf8(temporary_), ec);
        platform::ForgetTemporary();
    }
    if (folder_ != platform::NoFile) platform::CloseFile(folder_);
}

// Call it straight after the failing platform call, whose error LastError reports.
bool ProgramFile::Fail(const std::string& what, std::string* error) {
    *error = what + ": " + platform::LastError();
    return false;
}

bool ProgramFile::Open(const std::string& target, bool replace, std::string* error) {
    if (target == "-") {
        toOutput_ = true;
        return true;
    }
    given_ = target;
    target_ = FileBehindLinks(target);
    replace_ = replace;
    std::error_code ec;
    fs::file_status status = fs::status(PathOfUtf8(target_), ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *error = target + (target_ != target ? " leads to " + target_ + ", which" : "") +
                 " is not a regular file (a folder, a device or a FIFO); it is left as it is (-o - writes the "
                 "program to standard output)";
        return false;
    }
    if (!replace && fs::exists(status)) {
        *error = target + " exists already (use --force to replace it)";
        return false;
    }
    std::filesystem::path temporary;
    file_ = platform::CreateTemporaryBeside(PathOfUtf8(target_), &temporary);
    if (file_ == platform::NoFile) {
        std::string folder = Utf8OfPath(PathOfUtf8(target_).parent_path());
        return Fail("cannot create a file in " + (folder.empty() ? "." : folder), error);
    }
    temporary_ = Utf8OfPath(temporary);
    // A folder that cannot be opened is no error here: TargetUnchanged then leaves out the folder
    // comparison, and the destructor removes by path.
    folder_ = platform::OpenFolder(temporary.parent_path());
    buffer_.reserve(BufferSize);
    return true;
}

// Resolves the given path afresh and compares it as text with the result from Open.
bool ProgramFile::TargetUnchanged(std::string* error) const {
    std::string now = FileBehindLinks(given_);
    std::error_code ec;
    fs::file_status status = fs::status(PathOfUtf8(target_), ec);
    fs::path folder = PathOfUtf8(temporary_).parent_path();
    if (now != target_)
        *error = given_ + " led to " + target_ + " when the build began and leads to " + now +
                 " now; neither is written";
    else if (fs::exists(status) && !fs::is_regular_file(status))
        *error = target_ + " became something other than a file during the build (a folder, a device or a FIFO); "
                 "it is left as it is";
    else if (folder_ != platform::NoFile && !platform::IsSameFolder(folder_, folder))
        *error = "the folder " + Utf8OfPath(folder) + " was moved or replaced during the build; " + target_ +
                 " is not written";
    else
        return true;
    return false;
}

bool ProgramFile::Flush(std::string* error) {
    if (toOutput_) return true;
    if (!platform::WriteAll(file_, buffer_.data(), buffer_.size())) return Fail("cannot write " + temporary_, error);
    buffer_.clear();
    return true;
}

bool ProgramFile::Write(const void* data, size_t size, std::string* error) {
    auto bytes = static_cast<const uint8_t*>(data);
    if (toOutput_) {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        position_ += size;
        return true;
    }
    // With 1000000 bytes buffered, 100000 more would pass 1048576, so the buffer goes out first
    // and the new bytes wait in it.
    if (buffer_.size() + size > BufferSize && !Flush(error)) return false;
    // The buffer is empty by now, either flushed above or empty before, so assign drops nothing.
    if (size >= BufferSize) {
        buffer_.assign(bytes, bytes + size);
        if (!Flush(error)) return false;
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += size;
    return true;
}

// The range must lie within what is already written; position_ does not move.
bool ProgramFile::WriteAt(uint64_t position, const void* data, size_t size, std::string* error) {
    if (toOutput_) {
        std::memcpy(buffer_.data() + position, data, size);
        return true;
    }
    if (!Flush(error)) return false;
    if (!platform::WriteAllAt(file_, position, data, size)) return Fail("cannot write " + temporary_, error);
    return true;
}

bool ProgramFile::TruncateTo(uint64_t position, std::string* error) {
    if (toOutput_) {
        buffer_.resize(position);
        position_ = position;
        return true;
    }
    // Bytes still buffered count in position_, so they must reach the file before it is cut, or
    // they would be written after the cut.
    if (!Flush(error)) return false;
    if (!platform::CutAt(file_, position)) return Fail("cannot cut back " + temporary_, error);
    position_ = position;
    return true;
}

bool ProgramFile::ReadBack(uint64_t position, size_t size, std::vector<uint8_t>* out, std::string* error) {
    if (toOutput_) {
        out->assign(buffer_.begin() + position, buffer_.begin() + position + size);
        return true;
    }
    if (!Flush(error)) return false;
    out->resize(size);
    if (!platform::ReadAllAt(file_, position, out->data(), size)) return Fail("cannot read back " + temporary_, error);
    return true;
}

bool ProgramFile::View(std::span<const uint8_t>* bytes, std::string* error) {
    if (toOutput_) {
        *bytes = buffer_;
        return true;
    }
    if (!Flush(error) || !view_.Open(temporary_, error)) return false;
    *bytes = view_.Bytes();
    return true;
}

bool ProgramFile::Commit(std::string* error) {
    if (toOutput_) {
        if (!platform::WriteStandardOutput(buffer_.data(), buffer_.size()))
            return Fail("cannot write the program to standard output", error);
        return true;
    }
    view_.Close();  // Windows moves no file that is mapped
    if (!Flush(error)) return false;
    if (!platform::Finish(file_)) return Fail("cannot finish " + temporary_, error);
    platform::CloseFile(file_);
    file_ = platform::NoFile;
    // The last look before the move, once the file is complete and closed. On failure temporary_
    // stays set, so the destructor removes the file.
    if (!TargetUnchanged(error)) return false;
    // Tells a target that appeared after Open's own check from other failures of the move.
    bool exists = false;
    if (!platform::MoveInto(PathOfUtf8(temporary_), PathOfUtf8(target_), replace_, &exists)) {
        if (exists) {
            *error = target_ + " exists already (use --force to replace it)";
            return false;
        }
        return Fail("cannot replace " + target_, error);
    }
    platform::ForgetTemporary();
    // An empty temporary_ keeps the destructor from trying to remove a file that has been moved.
    temporary_.clear();
    return true;
}

}  // namespace sfxtools
