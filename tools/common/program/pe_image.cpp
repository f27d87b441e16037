#include "common/program/pe_image.h"

#include <algorithm>
#include <cstring>

namespace sfxtools {

namespace {

uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
size_t AlignDown4(size_t value) { return value / 4 * 4; }

// Offsets inside the optional header that differ between PE32 and PE32+.
struct OptionalLayout {
    size_t directoryCount, directories;
};
constexpr OptionalLayout Pe32Layout{92, 96}, Pe32PlusLayout{108, 112};
constexpr size_t SizeOfCode = 4, SizeOfInitializedData = 8, FileAlignment = 36, SectionAlignment = 32, SizeOfImage = 56, CheckSum = 64;

bool IsRelocations(const PeHeaders& h, const PeSection& s) {
    return h.directories.size() > DirectoryRelocations && h.directories[DirectoryRelocations].first == s.rva &&
           h.directories[DirectoryRelocations].second <= s.virtualSize;
}

}  // namespace

const PeSection* PeHeaders::SectionOf(uint32_t rva) const {
    for (const PeSection& s : sections)
        if (rva >= s.rva && rva < s.rva + std::max(s.virtualSize, s.rawSize)) return &s;
    return nullptr;
}

int64_t PeHeaders::OffsetOf(uint32_t rva, uint32_t size) const {
    const PeSection* s = SectionOf(rva);
    if (!s || uint64_t{rva} + size > uint64_t{s->rva} + s->rawSize) return -1;
    return int64_t{s->rawOffset} + (rva - s->rva);
}

bool ReadPeHeaders(std::span<const uint8_t> b, PeHeaders* h, std::string* error) {
    *h = {};
    auto fail = [&](const char* what) {
        *error = std::string("not a Windows executable: ") + what;
        return false;
    };
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return fail("no MZ header");
    size_t pe = Get32(b, 0x3C);
    if (pe + 24 > b.size() || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) return fail("no PE header");
    uint16_t sectionCount = Get16(b, pe + 6), optionalSize = Get16(b, pe + 20);
    h->optional = pe + 24;
    if (h->optional + optionalSize > b.size() || optionalSize < 2) return fail("the optional header is cut short");
    uint16_t magic = Get16(b, h->optional);
    if (magic != 0x10B && magic != 0x20B) return fail("unknown optional header");
    h->plus = magic == 0x20B;
    const OptionalLayout& layout = h->plus ? Pe32PlusLayout : Pe32Layout;
    if (optionalSize < layout.directories) return fail("the optional header is cut short");
    h->checksum = h->optional + CheckSum;
    h->fileAlignment = Get32(b, h->optional + FileAlignment);
    h->sectionAlignment = Get32(b, h->optional + SectionAlignment);
    if (!h->fileAlignment || !h->sectionAlignment) return fail("no alignment");
    uint32_t count = Get32(b, h->optional + layout.directoryCount);
    if (layout.directories + 8 * size_t{count} > optionalSize) return fail("the data directories are cut short");
    for (uint32_t i = 0; i < count; ++i)
        h->directories.emplace_back(Get32(b, h->optional + layout.directories + 8 * i),
                                    Get32(b, h->optional + layout.directories + 8 * i + 4));
    size_t table = h->optional + optionalSize;
    if (table + 40 * size_t{sectionCount} > b.size()) return fail("the section table is cut short");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t at = table + 40 * size_t{i};
        PeSection s;
        s.name.assign(reinterpret_cast<const char*>(b.data() + at),
                      strnlen(reinterpret_cast<const char*>(b.data() + at), 8));
        s.virtualSize = Get32(b, at + 8);
        s.rva = Get32(b, at + 12);
        s.rawSize = Get32(b, at + 16);
        s.rawOffset = Get32(b, at + 20);
        s.characteristics = Get32(b, at + 36);
        s.header = at;
        if (s.rawSize && uint64_t{s.rawOffset} + s.rawSize > b.size()) return fail("a section lies beyond the file");
        h->sections.push_back(s);
    }
    return true;
}

std::optional<ResourceArea> ResourceSection(const PeHeaders& h, std::string* error) {
    if (h.directories.size() <= DirectoryResources || !h.directories[DirectoryResources].first) {
        *error = "the image has no resources";
        return std::nullopt;
    }
    auto [rva, size] = h.directories[DirectoryResources];
    const PeSection* section = h.SectionOf(rva);
    if (!section) {
        *error = "the resource directory lies outside the sections";
        return std::nullopt;
    }
    if (rva != section->rva) {
        // Behind the section's other bytes: the resources and the relocations
        // must be all that follows, or rewriting them would overwrite the rest.
        uint64_t end = AlignUp(rva + size, 4);
        if (h.directories.size() > DirectoryRelocations && h.directories[DirectoryRelocations].second &&
            h.SectionOf(h.directories[DirectoryRelocations].first) == section) {
            auto [relocations, relocationsSize] = h.directories[DirectoryRelocations];
            if (relocations == end) end += relocationsSize;
        }
        if (end < uint64_t{section->rva} + section->virtualSize) {
            *error = "the resources are followed by other bytes of the section " + section->name +
                     "; they cannot grow";
            return std::nullopt;
        }
    }
    for (const PeSection& s : h.sections)
        if (&s != section && (s.rva > section->rva || s.rawOffset > section->rawOffset) && !IsRelocations(h, s)) {
            *error = "the section " + s.name + " follows the resources; they cannot grow";
            return std::nullopt;
        }
    ResourceArea area;
    static_cast<PeSection&>(area) = *section;
    area.start = rva - section->rva;
    area.rva = rva;
    area.rawOffset += area.start;
    area.virtualSize -= std::min(area.virtualSize, area.start);
    area.rawSize -= std::min(area.rawSize, area.start);
    return area;
}

namespace {

// The base relocations that move with the resources: those in the resource
// section itself (behind its resources) or in a section behind it. Size 0
// when there are none to move.
std::pair<uint32_t, uint32_t> MovingRelocations(const PeHeaders& h, const ResourceArea& resources) {
    if (h.directories.size() <= DirectoryRelocations || !h.directories[DirectoryRelocations].second) return {0, 0};
    auto [rva, size] = h.directories[DirectoryRelocations];
    const PeSection* s = h.SectionOf(rva);
    if (!s || (s->header != resources.header && s->rawOffset < resources.rawOffset)) return {0, 0};
    return {rva, size};
}

// Where the resources' section may end: the image's last whole step of the file alignment.
size_t SectionEnd(const PeHeaders& h, const ResourceArea& resources, size_t imageSize) {
    size_t section = resources.rawOffset - resources.start;
    return section + (imageSize - section) / h.fileAlignment * h.fileAlignment;
}

}  // namespace

namespace {

// The relocations follow the resources in the same section, at the next
// multiple of 4 (the loader finds them through their directory); the section
// then takes whole steps of the file alignment up to the image's end.
size_t CapacityOf(const PeHeaders& h, const ResourceArea& resources, size_t imageSize) {
    if (imageSize < resources.rawOffset) return 0;
    size_t available = SectionEnd(h, resources, imageSize) - resources.rawOffset;
    uint32_t relocations = MovingRelocations(h, resources).second;
    if (!relocations) return available;
    return available < relocations ? 0 : AlignDown4(available - relocations);
}

}  // namespace

size_t ResourceCapacity(const PeHeaders& h, size_t imageSize) {
    std::string error;
    std::optional<ResourceArea> resources = ResourceSection(h, &error);
    return resources ? CapacityOf(h, *resources, imageSize) : 0;
}

bool ReplaceResourceSection(std::vector<uint8_t>& image, const std::vector<uint8_t>& resources, std::string* error) {
    PeHeaders h;
    if (!ReadPeHeaders(image, &h, error)) return false;
    std::optional<ResourceArea> found = ResourceSection(h, error);
    if (!found) return false;
    const ResourceArea& rsrc = *found;
    size_t capacity = CapacityOf(h, rsrc, image.size());
    if (resources.size() > capacity) {
        *error = "the resources take " + std::to_string(resources.size()) + " bytes; the image has room for " +
                 std::to_string(capacity) + " (" + std::to_string(resources.size() - capacity) + " too many)";
        return false;
    }
    // The relocations are copied out first: their new place may overlap the old.
    auto [relocationsRva, relocationsSize] = MovingRelocations(h, rsrc);
    std::vector<uint8_t> relocations;
    if (relocationsSize) {
        int64_t at = h.OffsetOf(relocationsRva, relocationsSize);
        if (at < 0) {
            *error = "the base relocations lie beyond the file";
            return false;
        }
        relocations.assign(image.begin() + at, image.begin() + at + relocationsSize);
    }
    // Sections behind the resources hold nothing but the relocations (see
    // ResourceSection): they go, and the relocations follow the resources.
    std::vector<const PeSection*> dropped;
    for (const PeSection& s : h.sections)
        if (s.header != rsrc.header && s.rawOffset > rsrc.rawOffset) dropped.push_back(&s);

    const OptionalLayout& layout = h.plus ? Pe32PlusLayout : Pe32Layout;
    uint32_t relocationsAt = AlignUp(static_cast<uint32_t>(resources.size()), 4);
    uint32_t used = relocations.empty() ? static_cast<uint32_t>(resources.size())
                                        : relocationsAt + static_cast<uint32_t>(relocations.size());
    // The section's sizes: its bytes before the resources, then what is written.
    uint32_t rawSize = AlignUp(rsrc.start + used, h.fileAlignment);
    // SizeOfCode and SizeOfInitializedData count the file bytes of the
    // sections that hold code and initialized data (a section may hold both).
    constexpr uint32_t HoldsCode = 0x20, HoldsData = 0x40;  // IMAGE_SCN_CNT_CODE, _INITIALIZED_DATA
    uint32_t code = Get32(image, h.optional + SizeOfCode), initialized = Get32(image, h.optional + SizeOfInitializedData);
    uint32_t oldRawSize = rsrc.start + rsrc.rawSize;
    if (rsrc.characteristics & HoldsCode) code = code - oldRawSize + rawSize;
    if (rsrc.characteristics & HoldsData) initialized = initialized - oldRawSize + rawSize;
    std::fill(image.begin() + rsrc.rawOffset, image.end(), 0);
    std::copy(resources.begin(), resources.end(), image.begin() + rsrc.rawOffset);
    std::copy(relocations.begin(), relocations.end(), image.begin() + rsrc.rawOffset + relocationsAt);
    Put32(image, rsrc.header + 8, rsrc.start + used);
    Put32(image, rsrc.header + 16, rawSize);
    Put32(image, h.optional + layout.directories + 8 * DirectoryResources + 4, static_cast<uint32_t>(resources.size()));
    if (!relocations.empty())
        Put32(image, h.optional + layout.directories + 8 * DirectoryRelocations, rsrc.rva + relocationsAt);

    // The dropped sections' headers leave the table, from the last one up,
    // so that the offsets of those still to drop stay right.
    size_t table = h.sections.front().header, count = h.sections.size();
    std::sort(dropped.begin(), dropped.end(), [](auto* a, auto* b) { return a->header > b->header; });
    for (const PeSection* s : dropped) {
        initialized -= s->rawSize;
        size_t tableEnd = table + 40 * count;
        std::copy(image.begin() + s->header + 40, image.begin() + tableEnd, image.begin() + s->header);
        std::fill(image.begin() + tableEnd - 40, image.begin() + tableEnd, 0);
        --count;
    }
    size_t sectionCount = h.optional - 24 + 6;  // NumberOfSections in the file header
    image[sectionCount] = static_cast<uint8_t>(count);
    image[sectionCount + 1] = static_cast<uint8_t>(count >> 8);
    Put32(image, h.optional + SizeOfCode, code);
    Put32(image, h.optional + SizeOfInitializedData, initialized);
    // SizeOfImage from the headers as they are now.
    PeHeaders now;
    if (!ReadPeHeaders(image, &now, error)) return false;
    uint32_t end = 0;
    for (const PeSection& s : now.sections) end = std::max(end, s.rva + std::max(s.virtualSize, s.rawSize));
    Put32(image, h.optional + SizeOfImage, AlignUp(end, h.sectionAlignment));
    return true;
}

}  // namespace sfxtools
