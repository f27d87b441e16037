#include "sfxbuild/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sfxbuild {

MappedFile::~MappedFile() {
    if (mapping_) munmap(mapping_, size_);
}

bool MappedFile::Open(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot read " + path + (fd < 0 ? std::string(": ") + strerror(errno) : ": not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    size_ = static_cast<size_t>(st.st_size);
    if (size_ > 0) {
        mapping_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            *error = "cannot map " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        data_ = static_cast<const uint8_t*>(mapping_);
    }
    close(fd);
    return true;
}

}  // namespace sfxbuild
