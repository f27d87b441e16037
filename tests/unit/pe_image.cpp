/*
 * Turns the raw bytes of an executable into a PeImage. ParsePe takes ownership of the bytes,
 * follows the headers to the section table, and only then walks the import directory, because
 * FileOffset needs the sections to turn a relative virtual address into a position in the file.
 * The resource directory is merely noted by address and size for others to walk. A failure sets
 * the caller's error text and returns nothing.
 */
#include "pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Little-endian read. The top byte is made unsigned before the shift, since a value of 0x80 or
// more would otherwise reach the sign bit of an int. The index is not checked here, so the caller
// must keep the offset within the bytes.
uint32_t PeImage::U32(size_t o) const {
    return bytes[o] | bytes[o + 1] << 8 | bytes[o + 2] << 16 | static_cast<uint32_t>(bytes[o + 3]) << 24;
}
uint16_t PeImage::U16(size_t o) const { return static_cast<uint16_t>(bytes[o] | bytes[o + 1] << 8); }

// The first section whose range holds the address decides. For a section at address 0x1000 with
// raw offset 0x400, address 0x1010 gives 0x410. The larger of the two sizes counts, as either may
// exceed the other through padding or zero-filled data.
std::optional<uint32_t> PeImage::FileOffset(uint32_t rva) const {
    for (const PeSection& s : sections)
        if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
            return rva - s.virtualAddress + s.rawOffset;
    return std::nullopt;
}

std::optional<PeImage> ParsePe(std::vector<uint8_t> bytes, std::string* error) {
    PeImage pe;
    pe.bytes = std::move(bytes);
    auto fail = [&](const char* why) {
        *error = why;
        return std::nullopt;
    };
    // The DOS header is 0x40 bytes long, so this size check also covers the read of the PE
    // header's offset at 0x3C.
    if (pe.bytes.size() < 0x40 || pe.bytes[0] != 'M' || pe.bytes[1] != 'Z') return fail("no MZ header");
    uint32_t nt = pe.U32(0x3C);
    // 24 bytes are the signature (4) and the COFF header (20).
    if (nt + 24 > pe.bytes.size() || pe.U32(nt) != 0x00004550) return fail("no PE signature");
    size_t coff = nt + 4;
    pe.machine = pe.U16(coff);
    uint16_t sectionCount = pe.U16(coff + 2);
    uint16_t optionalSize = pe.U16(coff + 16);
    size_t opt = coff + 20;
    pe.pe32plus = pe.U16(opt) == 0x20B;
    pe.subsystem = pe.U16(opt + 68);
    // The directory table starts later in a PE32+ image because several fields before it are 8
    // bytes wide there. Its entries are 8 bytes, so entry 1 (imports) is at +8 and entry 2
    // (resources) at +16.
    size_t directories = opt + (pe.pe32plus ? 112 : 96);
    uint32_t importRva = pe.U32(directories + 8);
    pe.resourceRva = pe.U32(directories + 16);
    pe.resourceSize = pe.U32(directories + 20);
    // The section table follows the optional header, whose length is taken from the COFF header
    // because it differs between the two formats.
    size_t table = opt + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t s = table + 40u * i;
        PeSection section;
        // A name of exactly 8 characters has no terminator, hence the bounded length.
        section.name.assign(reinterpret_cast<const char*>(&pe.bytes[s]), strnlen(reinterpret_cast<const char*>(&pe.bytes[s]), 8));
        section.virtualSize = pe.U32(s + 8);
        section.virtualAddress = pe.U32(s + 12);
        section.rawSize = pe.U32(s + 16);
        section.rawOffset = pe.U32(s + 20);
        pe.sections.push_back(section);
    }
    if (importRva) {
        auto at = pe.FileOffset(importRva);
        if (!at) return fail("import directory outside every section");
        // Import descriptors are 20 bytes each, and one with a zero name address ends the list.
        for (size_t d = *at; d + 20 <= pe.bytes.size() && pe.U32(d + 12) != 0; d += 20) {
            auto name = pe.FileOffset(pe.U32(d + 12));
            if (!name) return fail("import name outside every section");
            std::string dll(reinterpret_cast<const char*>(&pe.bytes[*name]));
            std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::toupper(c); });
            pe.importedDlls.push_back(dll);
            // The lookup table (or, without one, the address table): entries of
            // the image's pointer width, zero-terminated; the top bit set means
            // by ordinal, else the RVA of a hint and a name.
            uint32_t lookupRva = pe.U32(d) ? pe.U32(d) : pe.U32(d + 16);
            auto entry = pe.FileOffset(lookupRva);
            if (!entry) return fail("import lookup table outside every section");
            size_t width = pe.pe32plus ? 8 : 4;
            for (size_t e = *entry; e + width <= pe.bytes.size(); e += width) {
                uint64_t value = pe.U32(e) | (pe.pe32plus ? static_cast<uint64_t>(pe.U32(e + 4)) << 32 : 0);
                if (value == 0) break;
                // The shift leaves just the top bit, bit 63 or bit 31. An import by ordinal has no
                // name to record.
                if (value >> (width * 8 - 1)) continue;
                auto hint = pe.FileOffset(static_cast<uint32_t>(value));
                if (!hint) return fail("import name outside every section");
                // The name starts behind its 2-byte hint.
                pe.importedFunctions.emplace_back(reinterpret_cast<const char*>(&pe.bytes[*hint + 2]));
            }
        }
    }
    return pe;
}
