/*
 * Parses the headers of a Windows executable held in memory and swaps the contents of its resource
 * section while the image keeps its length. ReadPeHeaders checks the file's own claims once, and
 * the other functions rely on the PeHeaders it fills. ResourceSection decides whether the
 * resources may grow, ResourceCapacity how far, and ReplaceResourceSection asks both before it
 * writes. Only base relocations may lie behind the resources, because they are the one kind of
 * section that is moved along. A PeHeaders holds copies of the section values, so it goes stale
 * once the image is rewritten.
 */
#include "sfxbuild/pe_image.h"

#include <algorithm>
#include <cstring>

namespace sfxbuild {

namespace {

// Reads little-endian without a bounds check: the caller must know that at + 1 (at + 3 for Get32)
// lies inside the bytes. The bytes 34 12 give 0x1234.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) { return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16; }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The alignment must not be 0, which ReadPeHeaders refuses. With 512, 1024 stays 1024 and 1025
// becomes 1536.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Offsets inside the optional header that differ between PE32 and PE32+.
struct OptionalLayout {
    // Both count from the start of the optional header. They lie 16 bytes further on in PE32+,
    // whose four stack and heap sizes take 8 bytes each instead of 4.
    size_t directoryCount, directories;
};
constexpr OptionalLayout Pe32Layout{92, 96}, Pe32PlusLayout{108, 112};
// These hold for both kinds: the 8-byte image base of PE32+ fills the place of two 4-byte fields
// in PE32, so the fields behind it line up again.
constexpr size_t SizeOfInitializedData = 8, FileAlignment = 36, SectionAlignment = 32, SizeOfImage = 56,
                 CheckSum = 64;

// The directory must point at the very start of the section and fit inside it.
// ReplaceResourceSection depends on this: it sets the directory to the section's new address and
// copies only as many bytes as the directory names.
bool IsRelocations(const PeHeaders& h, const PeSection& s) {
    return h.directories.size() > DirectoryRelocations && h.directories[DirectoryRelocations].first == s.rva &&
           h.directories[DirectoryRelocations].second <= s.virtualSize;
}

}  // namespace

const PeSection* PeHeaders::SectionOf(uint32_t rva) const {
    // The larger size counts, since the data in the file may be padded past the virtual size and
    // the virtual size may reach past the data.
    for (const PeSection& s : sections)
        if (rva >= s.rva && rva < s.rva + std::max(s.virtualSize, s.rawSize)) return &s;
    return nullptr;
}

int64_t PeHeaders::OffsetOf(uint32_t rva, uint32_t size) const {
    const PeSection* s = SectionOf(rva);
    // Added in 64 bits so that an address near the 4 GiB end cannot wrap. Only bytes present in
    // the file count: with rva 0x3000, rawOffset 0x1200 and rawSize 0x400, 0x20 bytes at 0x3010
    // give 0x1210, but at 0x33F0 they would end at 0x3410, past 0x3400, and give -1.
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
    // 24 bytes are the 4-byte signature and the 20-byte file header, which the next reads need.
    if (pe + 24 > b.size() || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0) return fail("no PE header");
    uint16_t sectionCount = Get16(b, pe + 6), optionalSize = Get16(b, pe + 20);
    h->optional = pe + 24;
    if (h->optional + optionalSize > b.size() || optionalSize < 2) return fail("the optional header is cut short");
    uint16_t magic = Get16(b, h->optional);
    if (magic != 0x10B && magic != 0x20B) return fail("unknown optional header");
    h->plus = magic == 0x20B;
    const OptionalLayout& layout = h->plus ? Pe32PlusLayout : Pe32Layout;
    // From here on the fixed fields up to the directories are known to lie inside the file, so
    // they are read without further checks.
    if (optionalSize < layout.directories) return fail("the optional header is cut short");
    h->checksum = h->optional + CheckSum;
    h->fileAlignment = Get32(b, h->optional + FileAlignment);
    h->sectionAlignment = Get32(b, h->optional + SectionAlignment);
    if (!h->fileAlignment || !h->sectionAlignment) return fail("no alignment");
    uint32_t count = Get32(b, h->optional + layout.directoryCount);
    // The count is the file's own claim and must fit the header size. Sixteen directories in PE32
    // need 96 + 8 * 16 = 224 bytes.
    if (layout.directories + 8 * size_t{count} > optionalSize) return fail("the data directories are cut short");
    for (uint32_t i = 0; i < count; ++i)
        h->directories.emplace_back(Get32(b, h->optional + layout.directories + 8 * i),
                                    Get32(b, h->optional + layout.directories + 8 * i + 4));
    size_t table = h->optional + optionalSize;
    if (table + 40 * size_t{sectionCount} > b.size()) return fail("the section table is cut short");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t at = table + 40 * size_t{i};
        PeSection s;
        // A name of full 8 characters has no terminating zero, hence the bounded length.
        s.name.assign(reinterpret_cast<const char*>(b.data() + at), strnlen(reinterpret_cast<const char*>(b.data() + at), 8));
        s.virtualSize = Get32(b, at + 8);
        s.rva = Get32(b, at + 12);
        s.rawSize = Get32(b, at + 16);
        s.rawOffset = Get32(b, at + 20);
        s.header = at;
        // A section without bytes in the file may carry any offset. For the others this check is
        // what lets ReplaceResourceSection copy their bytes by offset and size.
        if (s.rawSize && uint64_t{s.rawOffset} + s.rawSize > b.size()) return fail("a section lies beyond the file");
        h->sections.push_back(s);
    }
    return true;
}

// Counts the bytes behind the section data that reaches furthest into the file, or 0 when nothing
// follows it.
size_t RoomOf(const PeHeaders& h, size_t imageSize) {
    size_t end = 0;
    for (const PeSection& s : h.sections) end = std::max<size_t>(end, size_t{s.rawOffset} + s.rawSize);
    return imageSize > end ? imageSize - end : 0;
}

const PeSection* ResourceSection(const PeHeaders& h, std::string* error) {
    if (h.directories.size() <= DirectoryResources || !h.directories[DirectoryResources].first) {
        *error = "the image has no resources";
        return nullptr;
    }
    const PeSection* resources = h.SectionOf(h.directories[DirectoryResources].first);
    // The whole section is overwritten from its first byte, so anything placed before the
    // directory would be lost.
    if (!resources || resources->rva != h.directories[DirectoryResources].first) {
        *error = "the resource directory does not begin a section";
        return nullptr;
    }
    // A section that comes later in either memory or the file blocks growth: its addresses or its
    // bytes would be run over.
    for (const PeSection& s : h.sections)
        if (&s != resources && (s.rva > resources->rva || s.rawOffset > resources->rawOffset) &&
            !IsRelocations(h, s)) {
            *error = "the section " + s.name + " follows the resources; they cannot grow";
            return nullptr;
        }
    return resources;
}

size_t ResourceCapacity(const PeHeaders& h, size_t imageSize) {
    std::string error;
    const PeSection* resources = ResourceSection(h, &error);
    if (!resources || imageSize < resources->rawOffset) return 0;
    // From the section's start to the end of the image, less the base
    // relocations that move behind it, in whole steps of the file alignment.
    size_t available = imageSize - resources->rawOffset;
    // ResourceSection has accepted the image, so a section further back in the file can only be
    // the relocations. The min keeps the unsigned subtraction from wrapping below 0.
    for (const PeSection& s : h.sections)
        if (s.rawOffset > resources->rawOffset)
            available -= std::min<size_t>(available, AlignUp(h.directories[DirectoryRelocations].second, h.fileAlignment));
    return available / h.fileAlignment * h.fileAlignment;
}

// The checks for a fitting section and for room come before the first write, but the headers are
// read once more after it. A caller that needs the old image after a failure must pass a copy, as
// RewriteResources does.
bool ReplaceResourceSection(std::vector<uint8_t>& image, const std::vector<uint8_t>& resources, std::string* error) {
    PeHeaders h;
    if (!ReadPeHeaders(image, &h, error)) return false;
    const PeSection* found = ResourceSection(h, error);
    if (!found) return false;
    PeSection rsrc = *found;
    std::vector<PeSection> moved;
    for (const PeSection& s : h.sections)
        if (s.rawOffset > rsrc.rawOffset) moved.push_back(s);
    size_t capacity = ResourceCapacity(h, image.size());
    if (resources.size() > capacity) {
        *error = "the resources take " + std::to_string(resources.size()) + " bytes; the image has room for " +
                 std::to_string(capacity) + " (" + std::to_string(resources.size() - capacity) + " too many)";
        return false;
    }
    // What moves is copied out first: its new place may overlap the old.
    std::vector<std::vector<uint8_t>> movedBytes;
    for (const PeSection& s : moved)
        movedBytes.emplace_back(image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
    uint32_t rawSize = AlignUp(static_cast<uint32_t>(resources.size()), h.fileAlignment);
    // Clears up to the end of the image, so that neither the tail of longer old resources nor the
    // relocations' former bytes remain.
    std::fill(image.begin() + rsrc.rawOffset, image.end(), 0);
    std::copy(resources.begin(), resources.end(), image.begin() + rsrc.rawOffset);
    // The virtual size is the exact length, while the size in the file is rounded up to the file
    // alignment.
    Put32(image, rsrc.header + 8, static_cast<uint32_t>(resources.size()));
    Put32(image, rsrc.header + 16, rawSize);
    const OptionalLayout& layout = h.plus ? Pe32PlusLayout : Pe32Layout;
    Put32(image, h.optional + layout.directories + 8 * DirectoryResources + 4, static_cast<uint32_t>(resources.size()));
    uint32_t initialized = Get32(image, h.optional + SizeOfInitializedData) - rsrc.rawSize + rawSize;

    // File offsets and addresses advance by different alignments. With 0x200 and 0x1000, 0x2345
    // bytes of resources at rva 0x5000 take 0x2400 in the file, and the relocations move to rva
    // 0x8000.
    uint32_t rawAt = rsrc.rawOffset + rawSize, rvaAt = AlignUp(rsrc.rva + static_cast<uint32_t>(resources.size()), h.sectionAlignment);
    for (size_t i = 0; i < moved.size(); ++i) {
        const PeSection& s = moved[i];
        uint32_t size = h.directories[DirectoryRelocations].second;
        uint32_t raw = AlignUp(size, h.fileAlignment);
        // Copies the directory's size rather than the old padded size, the same amount that
        // ResourceCapacity set aside.
        std::copy_n(movedBytes[i].begin(), std::min<size_t>(size, movedBytes[i].size()), image.begin() + rawAt);
        Put32(image, s.header + 12, rvaAt);
        Put32(image, s.header + 16, raw);
        Put32(image, s.header + 20, rawAt);
        // The loader finds the relocations through the directory, not the section's name, so both
        // must get the new address.
        Put32(image, h.optional + layout.directories + 8 * DirectoryRelocations, rvaAt);
        initialized = initialized - s.rawSize + raw;
        rawAt += raw;
        rvaAt = AlignUp(rvaAt + s.virtualSize, h.sectionAlignment);
    }
    Put32(image, h.optional + SizeOfInitializedData, initialized);
    // SizeOfImage from the headers as they are now.
    PeHeaders now;
    // h still describes the sections as they were before the move, so the new extents have to come
    // from the patched bytes.
    if (!ReadPeHeaders(image, &now, error)) return false;
    uint32_t end = 0;
    for (const PeSection& s : now.sections) end = std::max(end, s.rva + std::max(s.virtualSize, s.rawSize));
    Put32(image, h.optional + SizeOfImage, AlignUp(end, h.sectionAlignment));
    return true;
}

}  // namespace sfxbuild
