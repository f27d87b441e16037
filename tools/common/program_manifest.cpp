#include "common/program_manifest.h"

#include <cctype>
#include <regex>

namespace stubimage {

namespace {

constexpr uint32_t ResourceManifest = 24;  // RT_MANIFEST
constexpr uint32_t ResourceDirectory = 2;  // index among the optional header's data directories

class Image {
public:
    Image(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Has(uint64_t at, uint64_t length) const { return at <= size_ && length <= size_ - at; }
    uint32_t U16(uint64_t at) const { return Has(at, 2) ? data_[at] | data_[at + 1] << 8 : 0; }
    uint32_t U32(uint64_t at) const { return Has(at, 4) ? U16(at) | U16(at + 2) << 16 : 0; }

    // File offset of `rva` through the section table, or nothing.
    std::optional<uint64_t> OffsetOf(uint32_t rva) const {
        uint32_t pe = U32(0x3C);
        uint32_t sections = U16(pe + 6), optionalSize = U16(pe + 20);
        uint64_t table = uint64_t(pe) + 24 + optionalSize;
        for (uint32_t i = 0; i < sections; ++i) {
            uint64_t s = table + 40 * i;
            uint32_t virtualSize = U32(s + 8), start = U32(s + 12), rawSize = U32(s + 16), raw = U32(s + 20);
            uint32_t length = virtualSize ? virtualSize : rawSize;
            if (rva >= start && rva - start < length && rva - start < rawSize) return uint64_t(raw) + (rva - start);
        }
        return std::nullopt;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// The target of the first entry of a resource directory with the id
// `wanted` (any entry when `wanted` is 0), relative to the resource root.
std::optional<uint32_t> FirstEntry(const Image& image, uint64_t directory, uint32_t wanted) {
    uint32_t count = image.U16(directory + 12) + image.U16(directory + 14);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entry = directory + 16 + 8 * i;
        if (!image.Has(entry, 8)) return std::nullopt;
        if (wanted == 0 || image.U32(entry) == wanted) return image.U32(entry + 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadManifest(const uint8_t* data, size_t size) {
    Image image(data, size);
    if (image.U16(0) != 0x5A4D) return std::nullopt;  // "MZ"
    uint32_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x4550) return std::nullopt;  // "PE\0\0"
    uint64_t optional = uint64_t(pe) + 24;
    uint32_t magic = image.U16(optional);
    uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint32_t rva = image.U32(directories + 8 * ResourceDirectory);
    auto root = image.OffsetOf(rva);
    if (!rva || !root) return std::nullopt;
    // Type, name, language: three levels of directories, then the data entry.
    uint64_t at = *root;
    for (int level = 0; level < 3; ++level) {
        auto target = FirstEntry(image, at, level == 0 ? ResourceManifest : 0);
        if (!target || bool(*target & 0x80000000u) != (level < 2)) return std::nullopt;
        at = *root + (*target & 0x7FFFFFFFu);
    }
    uint32_t dataRva = image.U32(at), dataSize = image.U32(at + 4);
    auto offset = image.OffsetOf(dataRva);
    if (!offset || !image.Has(*offset, dataSize)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data + *offset), dataSize);
}

bool SetsUtf8CodePage(std::string_view manifest) {
    // The element, with or without a namespace prefix and attributes; its
    // text without the blanks around it. (tests/i686/pe_image.py reads it
    // with the same pattern.)
    static const std::regex Element(R"(<(?:\w+:)?activeCodePage\b[^>]*>\s*([^<]*?)\s*<)");
    std::match_results<std::string_view::const_iterator> found;
    if (!std::regex_search(manifest.begin(), manifest.end(), found, Element)) return false;
    std::string value = found[1].str();
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return value == "UTF-8";
}

}  // namespace stubimage
