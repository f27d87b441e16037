// The headers and sections of a Windows executable (PE32 or PE32+), as far as
// the builder changes them: the resources, which it rebuilds, the base
// relocations that may have to move behind them, and the checksum.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfxtools {

struct PeSection {
    std::string name;
    uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0;
    uint32_t characteristics = 0;
    size_t header = 0;  // offset of its 40-byte header in the file
};

// Where an image's resources lie: from the resource directory to the end of
// the section that holds it (rva, sizes and offset are those of that part;
// header and characteristics the section's). The directory begins its
// section, or follows the section's other bytes (`start` of them) when
// nothing but the resources and the base relocations come after it.
struct ResourceArea : PeSection {
    uint32_t start = 0;
};

struct PeHeaders {
    bool plus = false;    // PE32+ (64-bit)
    size_t optional = 0;  // offset of the optional header
    size_t checksum = 0;  // offset of the optional header's CheckSum
    uint32_t fileAlignment = 0, sectionAlignment = 0;
    std::vector<std::pair<uint32_t, uint32_t>> directories;  // (rva, size)
    std::vector<PeSection> sections;

    // The section that holds `rva`, or nullptr.
    const PeSection* SectionOf(uint32_t rva) const;
    // File offset of `size` bytes at `rva`, or -1 when they lie outside the file's sections.
    int64_t OffsetOf(uint32_t rva, uint32_t size) const;
};

constexpr int DirectoryResources = 2, DirectoryRelocations = 5;

// False with `error` for anything but a well-formed PE image.
bool ReadPeHeaders(std::span<const uint8_t> image, PeHeaders* headers, std::string* error);

// The resources: the part of the image that holds the resource directory
// and the resources. Null with `error` when there is none, when a section
// other than the base relocations follows them (those can move; code may
// point into any other), or when other bytes of their section follow them.
// The base relocations may lie in the same section, behind the resources:
// the loader finds them through their directory alone.
std::optional<ResourceArea> ResourceSection(const PeHeaders& headers, std::string* error);

// Bytes the resources may take: from the resource directory to the image's
// end, less the base relocations that follow them (4-byte aligned).
size_t ResourceCapacity(const PeHeaders& headers, size_t imageSize);

// Replaces the resources of `image` (which keeps its size) with `resources`,
// built for the resource directory's unchanged RVA. The base relocations
// behind them (in that section or a section of their own) follow the
// resources in the same section, at the next multiple of 4; a section that
// held them leaves the table. False with `error` when they do not fit
// (ResourceCapacity tells beforehand).
bool ReplaceResourceSection(std::vector<uint8_t>& image, const std::vector<uint8_t>& resources, std::string* error);

}  // namespace sfxtools
