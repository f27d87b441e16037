/*
 * Writes a file through a memory buffer into a temporary file and moves that to its target at the
 * end. Open must succeed before anything else is called; Write appends, and the calls that work at
 * a given position flush first, so that the file holds every byte they may touch. file_ and
 * temporary_ record what is still to be cleaned up: Commit resets each as soon as its part is
 * done, and the destructor deals with whatever is left.
 */
#include "sfxbuild/program_file.h"

#include "sfxbuild/utf8.h"

namespace sfxbuild {

constexpr size_t BufferSize = 1 << 20;

ProgramFile::~ProgramFile() {
    if (file_ != platform::NoFile) platform::CloseFile(file_);
    if (!temporary_.empty()) {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(PathOfUtf8(temporary_), ec);
        platform::ForgetTemporary();
    }
}

bool ProgramFile::Fail(const std::string& what, std::string* error) {
    *error = what + ": " + platform::LastError();
    return false;
}

bool ProgramFile::Open(const std::string& target, bool replace, std::string* error) {
    target_ = target;
    replace_ = replace;
    std::error_code ec;
    if (!replace && std::filesystem::exists(PathOfUtf8(target), ec)) {
        *error = target + " exists already (use --force to replace it)";
        return false;
    }
    std::filesystem::path temporary;
    file_ = platform::CreateTemporaryBeside(PathOfUtf8(target), &temporary);
    if (file_ == platform::NoFile) {
        std::string folder = Utf8OfPath(PathOfUtf8(target).parent_path());
        return Fail("cannot create a file in " + (folder.empty() ? "." : folder), error);
    }
    temporary_ = Utf8OfPath(temporary);
    buffer_.reserve(BufferSize);
    return true;
}

bool ProgramFile::Flush(std::string* error) {
    if (!platform::WriteAll(file_, buffer_.data(), buffer_.size())) return Fail("cannot write " + temporary_, error);
    buffer_.clear();
    return true;
}

bool ProgramFile::Write(const void* data, size_t size, std::string* error) {
    auto bytes = static_cast<const uint8_t*>(data);
    // Flushes when the new bytes would overfill the buffer: 1,000,000 held and 100,000 more exceed
    // 1,048,576.
    if (buffer_.size() + size > BufferSize && !Flush(error)) return false;
    // The buffer is empty at this point, so the large block can replace its contents and go out at
    // once without changing the order of bytes.
    if (size >= BufferSize) {
        buffer_.assign(bytes, bytes + size);
        if (!Flush(error)) return false;
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    // Counts buffered bytes too, so Position() may be ahead of the file's real length.
    position_ += size;
    return true;
}

bool ProgramFile::WriteAt(uint64_t position, const void* data, size_t size, std::string* error) {
    // The bytes to overwrite may still be in the buffer; flushed later, they would not be where
    // this write expects them. The append position stays as it is.
    if (!Flush(error)) return false;
    if (!platform::WriteAllAt(file_, position, data, size)) return Fail("cannot write " + temporary_, error);
    return true;
}

bool ProgramFile::TruncateTo(uint64_t position, std::string* error) {
    // The buffer may hold bytes from before the cut, which have to survive it.
    if (!Flush(error)) return false;
    if (!platform::CutAt(file_, position)) return Fail("cannot cut back " + temporary_, error);
    position_ = position;
    return true;
}

bool ProgramFile::ReadBack(uint64_t position, size_t size, std::vector<uint8_t>* out, std::string* error) {
    if (!Flush(error)) return false;
    out->resize(size);
    if (!platform::ReadAllAt(file_, position, out->data(), size)) return Fail("cannot read back " + temporary_, error);
    return true;
}

bool ProgramFile::Commit(std::string* error) {
    if (!Flush(error)) return false;
    if (!platform::Finish(file_)) return Fail("cannot finish " + temporary_, error);
    platform::CloseFile(file_);
    // Keeps the destructor from closing the handle twice. temporary_ stays set until the move has
    // succeeded, so a failed move still gets the file removed.
    file_ = platform::NoFile;
    bool exists = false;
    if (!platform::MoveInto(PathOfUtf8(temporary_), PathOfUtf8(target_), replace_, &exists)) {
        if (exists) {
            *error = target_ + " exists already (use --force to replace it)";
            return false;
        }
        return Fail("cannot replace " + target_, error);
    }
    platform::ForgetTemporary();
    temporary_.clear();
    return true;
}

}  // namespace sfxbuild
