// A file mapped read-only into memory, for archives of any size.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sfxbuild {

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool Open(const std::string& path, std::string* error);
    std::span<const uint8_t> Bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;
};

}  // namespace sfxbuild
