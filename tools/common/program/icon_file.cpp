/*
 * Reads .ico files into separate images and converts between such images and the group directory
 * stored in a program's resources. Both directories begin with the same 6-byte header and share
 * the first 8 bytes of an entry, so one helper reads those fields for both. ReadIconFile fills in
 * each image's bytes, whereas IconGroupEntries returns only descriptions paired with the numbers
 * under which the bytes are stored.
 */
#include "common/program/icon_file.h"

#include <cstring>

namespace sfxtools {

namespace {

constexpr size_t DirectoryHeader = 6, FileEntrySize = 16, GroupEntrySize = 14;
constexpr uint16_t TypeIcon = 1;
constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Low byte first. Neither reader checks bounds, so callers test the size of `b` beforehand.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The fields an .ico file's directory entry and a group icon entry share:
// their first 8 bytes.
IconImage ImageFieldsAt(std::span<const uint8_t> b, size_t at) {
    // The byte at `at + 3` is skipped, and data stays empty for the caller to fill.
    IconImage image;
    image.width = b[at];
    image.height = b[at + 1];
    image.colorCount = b[at + 2];
    image.planes = Get16(b, at + 4);
    image.bitCount = Get16(b, at + 6);
    return image;
}

}  // namespace

std::string IconImage::Describe() const {
    // The size test comes first so that memcmp never reads past a short image.
    bool png = data.size() >= sizeof PngSignature && std::memcmp(data.data(), PngSignature, sizeof PngSignature) == 0;
    return std::to_string(width ? width : 256) + "x" + std::to_string(height ? height : 256) + ", " +
           (png ? std::string("PNG") : std::to_string(bitCount) + " bits") + ", " + std::to_string(data.size()) +
           " bytes";
}

bool ReadIconFile(std::span<const uint8_t> b, std::vector<IconImage>* images, std::string* error) {
    images->clear();
    if (b.size() < DirectoryHeader || Get16(b, 0) != 0 || Get16(b, 2) != TypeIcon || Get16(b, 4) == 0) {
        *error = "not an icon file (.ico)";
        return false;
    }
    size_t count = Get16(b, 4);
    if (DirectoryHeader + count * FileEntrySize > b.size()) {
        *error = "the icon file's directory is cut short";
        return false;
    }
    // Entries may name the same bytes; copied per entry, 65535 of them could
    // make gigabytes of a small file. Images of their own fit in the file.
    size_t copied = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t at = DirectoryHeader + i * FileEntrySize;
        IconImage image = ImageFieldsAt(b, at);
        uint32_t size = Get32(b, at + 8), offset = Get32(b, at + 12);
        // Testing the offset first keeps the subtraction from wrapping, and no sum of two 32-bit
        // values can overflow. In a file of 100 bytes, offset 90 with size 20 fails, as only 10
        // bytes remain.
        if (size == 0 || offset > b.size() || size > b.size() - offset) {
            *error = "image " + std::to_string(i + 1) + " of the icon file lies beyond its end";
            return false;
        }
        copied += size;
        // In a file of 1000 bytes, two entries naming the same 600 bytes add up to 1200 and are
        // refused.
        if (copied > b.size()) {
            *error = "the icon file's images share their bytes: together they are larger than the file";
            return false;
        }
        image.data.assign(b.begin() + offset, b.begin() + offset + size);
        images->push_back(std::move(image));
    }
    return true;
}

// Needs at least as many ids as images: ids[i] is the resource number of images[i].
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, TypeIcon);
    Put16(out, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        out.insert(out.end(), {image.width, image.height, image.colorCount, 0});
        Put16(out, image.planes);
        Put16(out, image.bitCount);
        uint32_t size = static_cast<uint32_t>(image.data.size());
        // Two halves, low one first, make a 32-bit little-endian size: 744 is written as E8 02 00
        // 00.
        Put16(out, static_cast<uint16_t>(size));
        Put16(out, static_cast<uint16_t>(size >> 16));
        Put16(out, ids[i]);
    }
    return out;
}

std::vector<std::pair<uint16_t, IconImage>> IconGroupEntries(std::span<const uint8_t> group) {
    if (group.size() < DirectoryHeader) return {};
    size_t count = Get16(group, 4);
    // Three entries need 6 + 3 * 14 = 48 bytes; a shorter group yields no entries at all, not the
    // first few.
    if (DirectoryHeader + count * GroupEntrySize > group.size()) return {};
    std::vector<std::pair<uint16_t, IconImage>> entries;
    for (size_t i = 0; i < count; ++i) {
        size_t at = DirectoryHeader + i * GroupEntrySize;
        // The resource number is the last 2 bytes of the 14-byte entry, where BuildIconGroup puts
        // it.
        entries.emplace_back(Get16(group, at + 12), ImageFieldsAt(group, at));
    }
    return entries;
}

}  // namespace sfxtools
