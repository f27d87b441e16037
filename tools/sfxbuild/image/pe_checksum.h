// The checksum of a Windows executable's optional header, as
// CheckSumMappedFile computes it: a 16-bit one's-complement sum of the
// file's little-endian words (the CheckSum field counted as zero) plus the
// file's length. Sums of consecutive pieces add up, so the archive can be
// summed as it is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace sfxtools {

class PeChecksum {
public:
    // Adds the next bytes of the file; pieces may have any length.
    void Add(std::span<const uint8_t> bytes);
    // The checksum of a file of `length` bytes, all of them added.
    uint32_t Finish(uint64_t length) const;

private:
    uint32_t sum_ = 0;
    bool odd_ = false;  // an odd number of bytes added: the next byte is a high byte
};

// The checksum of a whole file whose CheckSum field lies at `field`.
uint32_t ChecksumOf(std::span<const uint8_t> file, size_t field);

}  // namespace sfxtools
