// The program being written: a temporary file beside the target, renamed
// over it only when complete, so that no half-written program is ever left
// under the target's name. Writes are buffered; the file is removed again
// unless Commit() succeeds.
//
// The target "-" is standard output: the program is kept in memory and
// written out whole by Commit(), so a failed build writes nothing there and
// no file is made. A target that is a link is written through, as cp does:
// the file it leads to is replaced and the link stays. A target that exists
// and is no regular file (a device, a FIFO, a link to one) is refused.
// The target is looked at again just before the move: a link that leads
// elsewhere by then, a FIFO or a device put there, or a folder moved or
// replaced meanwhile is refused, and the temporary file goes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/files/mapped_file.h"
#include "common/platform/system.h"

namespace sfxtools {

class ProgramFile {
public:
    ProgramFile() = default;
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;
    ~ProgramFile();

    // Creates the temporary file in the folder of the file the target names.
    // Without `replace`, a target that exists already is refused (here and
    // again at Commit).
    bool Open(const std::string& target, bool replace, std::string* error);
    bool ToStandardOutput() const { return toOutput_; }
    bool Write(const void* data, size_t size, std::string* error);
    bool Write(const std::string& bytes, std::string* error) { return Write(bytes.data(), bytes.size(), error); }
    // Overwrites bytes already written (a header once its sizes are known).
    bool WriteAt(uint64_t position, const void* data, size_t size, std::string* error);
    // Cuts the file back to `position` and continues writing there.
    bool TruncateTo(uint64_t position, std::string* error);
    uint64_t Position() const { return position_; }
    // Everything written so far, read back from the file.
    bool ReadBack(uint64_t position, size_t size, std::vector<uint8_t>* out, std::string* error);
    // The whole program as written so far, valid until the next write: the
    // one place where every byte can be looked at before Commit().
    bool View(std::span<const uint8_t>* bytes, std::string* error);
    bool Flush(std::string* error);

    // Makes the file executable (as far as the umask allows) and moves it to
    // the target; or writes the program to standard output.
    bool Commit(std::string* error);

private:
    bool Fail(const std::string& what, std::string* error);
    // The target is still what it was when the build began.
    bool TargetUnchanged(std::string* error) const;

    platform::FileHandle file_ = platform::NoFile;
    std::string given_, target_, temporary_;  // the target as given, the file behind its links, the temporary file
    platform::FileHandle folder_ = platform::NoFile;  // the folder of both, held open
    bool replace_ = false;
    bool toOutput_ = false;         // "-": the whole program stays in buffer_
    uint64_t position_ = 0;         // logical end of what was written
    std::vector<uint8_t> buffer_;   // written bytes not yet handed to the file
    MappedFile view_;               // the temporary file, for View()
};

// The file a target path names: links followed to the file they lead to
// (which need not exist yet), as cp writes through them.
std::string FileBehindLinks(const std::string& target);

}  // namespace sfxtools
