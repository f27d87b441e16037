// Icons: the images of an .ico file, and the icon group resource that lists
// them (the same directory with resource numbers in place of file offsets).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sfxtools {

struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0;  // 0 stands for 256 pixels, or 256 colours and more
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> data;  // a BITMAPINFOHEADER and its bits, or a PNG file

    std::string Describe() const;  // "32x32, 4 bits, 744 bytes"
};

// The images of an .ico file. False with `error` for anything else.
bool ReadIconFile(std::span<const uint8_t> bytes, std::vector<IconImage>* images, std::string* error);

// The icon group for `images`, stored as icon resources numbered `ids`.
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids);

// The entries of an icon group: each image's resource number and its
// description (without data); empty for a damaged group.
std::vector<std::pair<uint16_t, IconImage>> IconGroupEntries(std::span<const uint8_t> group);

}  // namespace sfxtools
