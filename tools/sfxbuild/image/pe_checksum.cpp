/*
 * Sums a file as little-endian 16-bit words, piece by piece, remembering between calls whether a
 * word is half complete, so pieces must arrive in file order.
 */
#include "sfxbuild/image/pe_checksum.h"

namespace sfxtools {

void PeChecksum::Add(std::span<const uint8_t> bytes) {
    size_t at = 0;
    // The last piece ended inside a word, and this byte is its high half: 0x12 and then 0x34 in
    // separate calls add 0x3412, as they would together.
    if (odd_ && !bytes.empty()) {
        sum_ += uint32_t{bytes[0]} << 8;
        at = 1;
        odd_ = false;
    }
    // Carries are folded back in every so often; 32 bits hold 65536 words.
    uint64_t sum = sum_;
    for (; at + 1 < bytes.size(); at += 2) sum += bytes[at] | bytes[at + 1] << 8;
    if (at < bytes.size()) {
        sum += bytes[at];
        odd_ = true;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    sum_ = static_cast<uint32_t>(sum);
}

uint32_t PeChecksum::Finish(uint64_t length) const {
    uint32_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length);
}

uint32_t ChecksumOf(std::span<const uint8_t> file, size_t field) {
    // A field that does not lie wholly inside the file gives 0.
    if (field > file.size() || file.size() - field < 4) return 0;
    PeChecksum checksum;
    checksum.Add(file.first(field));
    const uint8_t zero[4] = {};
    checksum.Add(zero);
    checksum.Add(file.subspan(field + 4));
    return checksum.Finish(file.size());
}

}  // namespace sfxtools
