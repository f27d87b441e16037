// A file mapped read-only into memory, for archives of any size.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "common/platform/system.h"

namespace sfxtools {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool Open(const std::string& path, std::string* error);
    void Close();
    std::span<const uint8_t> Bytes() const { return {mapping_.data, mapping_.size}; }

private:
    platform::Mapping mapping_;
};

}  // namespace sfxtools
