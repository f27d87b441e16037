/*
 * Locates the configuration block of a stub image by its marker and copies the fields at fixed
 * offsets inside it to strings and back. A caller takes the offset from FindConfigBlock and hands
 * it, with the same bytes, to ReadFields or WriteFields, which rely on it for their bounds.
 * WriteFields overwrites in place, so the image keeps its size and the offset stays valid.
 */
#include "common/stub_image.h"

#include <algorithm>
#include <cstring>

namespace stubimage {

std::optional<size_t> FindConfigBlock(const std::vector<uint8_t>& image, std::string* error) {
    size_t limit = std::min<size_t>(image.size(), StubImageSize);
    std::optional<size_t> found;
    // A marker counts only where a whole block fits below the limit; adding on the left keeps a
    // short image from wrapping an unsigned subtraction.
    for (size_t i = 0; i + ConfigBlockSize <= limit; ++i) {
        if (std::memcmp(image.data() + i, ConfigMarkerText, ConfigMarkerSize) != 0) continue;
        if (found) {
            if (error) *error = "the configuration marker occurs more than once";
            return std::nullopt;
        }
        found = i;
    }
    if (!found && error) *error = "no configuration block (not a stub image?)";
    return found;
}

Fields ReadFields(const std::vector<uint8_t>& image, size_t block) {
    auto text = [&](uint32_t offset, uint32_t size) {
        return std::string(reinterpret_cast<const char*>(image.data() + block + offset), size);
    };
    // The sign ends at its first NUL, or fills the field when there is none; the other texts keep
    // their padding blanks.
    std::string sign = text(TrademarkSignOffset, TrademarkSignSize);
    return {text(RunFieldOffset, RunFieldSize), text(InfoTextOffset, InfoTextSize),
            text(BannerTextOffset, BannerTextSize), sign.substr(0, sign.find('\0'))};
}

std::string Padded(const std::string& text, size_t size) {
    std::string padded = text.substr(0, size);
    padded.resize(size, ' ');
    return padded;
}

void WriteFields(std::vector<uint8_t>& image, size_t block, const Fields& fields) {
    auto put = [&](uint32_t offset, uint32_t size, const std::string& text) {
        std::string padded = Padded(text, size);
        std::copy(padded.begin(), padded.end(), image.begin() + static_cast<long>(block + offset));
    };
    put(RunFieldOffset, RunFieldSize, fields.runField);
    put(InfoTextOffset, InfoTextSize, fields.infoText);
    put(BannerTextOffset, BannerTextSize, fields.bannerText);
    image[block + BannerTextOffset + BannerTextSize] = 0;
    std::string sign = fields.trademarkSign.substr(0, TrademarkSignSize);
    // One byte beyond the field, so a sign of full length still ends in NUL and the zeros wipe a
    // longer earlier one.
    sign.resize(TrademarkSignSize + 1, '\0');
    std::copy(sign.begin(), sign.end(), image.begin() + static_cast<long>(block + TrademarkSignOffset));
}

}  // namespace stubimage
