// The program being written: a temporary file beside the target, renamed
// over it only when complete, so that no half-written program is ever left
// under the target's name. Writes are buffered; the file is removed again
// unless Commit() succeeds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sfxbuild/platform/system.h"

namespace sfxbuild {

class ProgramFile {
public:
    ProgramFile() = default;
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    ~ProgramFile();

    // Creates the temporary file in the target's folder. Without `replace`, a
    // target that exists already is refused (here and again at Commit).
    bool Open(const std::string& target, bool replace, std::string* error);
    bool Write(const void* data, size_t size, std::string* error);
    bool Write(const std::string& bytes, std::string* error) { return Write(bytes.data(), bytes.size(), error); }
    // Overwrites bytes already written (a header once its sizes are known).
    bool WriteAt(uint64_t position, const void* data, size_t size, std::string* error);
    // Cuts the file back to `position` and continues writing there.
    bool TruncateTo(uint64_t position, std::string* error);
    uint64_t Position() const { return position_; }
    // Everything written so far, read back from the file.
    bool ReadBack(uint64_t position, size_t size, std::vector<uint8_t>* out, std::string* error);
    const std::string& TemporaryPath() const { return temporary_; }
    bool Flush(std::string* error);

    // Makes the file executable (as far as the umask allows) and moves it to
    // the target.
    bool Commit(std::string* error);

private:
    bool Fail(const std::string& what, std::string* error);

    platform::FileHandle file_ = platform::NoFile;
    std::string target_, temporary_;
    bool replace_ = false;
    uint64_t position_ = 0;         // logical end of what was written
    std::vector<uint8_t> buffer_;   // written bytes not yet handed to the file
};

}  // namespace sfxbuild
