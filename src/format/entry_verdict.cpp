#include "format/entry_verdict.h"

#include "format/program_layout.h"

bool SizesAfterData(const LocalHeaderRecord& header) {
    return (header.Flags & FlagDataDescriptor) && header.CompressedSize == 0;
}

// The four forms, longest first, so that a descriptor whose CRC happens to
// equal the signature is still read whole. Sizes are 8 bytes wide exactly
// when the header left them to a ZIP64 extra field, as the application note
// ties the two; a writer's choice is never guessed from the bytes.
struct DescriptorForm {
    u8 length;
    bool signature;
    bool wideSizes;
};
constexpr DescriptorForm DescriptorForms[] = {
    {24, true, true},
    {20, false, true},
    {16, true, false},
    {12, false, false},
};

static bool States(const u8* p, const DescriptorForm& form, const EntryFacts& facts) {
    if (form.signature) {
        if (Read32(p) != DescriptorSignature) return false;
        p += 4;
    }
    if (Read32(p) != facts.Crc) return false;
    if (!form.wideSizes) return Read32(p + 4) == facts.CompressedSize && Read32(p + 8) == facts.Size;
    return Read32(p + 4) == facts.CompressedSize && Read32(p + 8) == 0 && Read32(p + 12) == facts.Size &&
           Read32(p + 16) == 0;
}

u32 DescriptorStating(const u8* bytes, u32 available, const EntryFacts& facts, bool wideSizes) {
    for (const DescriptorForm& form : DescriptorForms)
        if (form.wideSizes == wideSizes && form.length <= available && States(bytes, form, facts)) return form.length;
    return 0;
}

// The deferred `field`'s 8-byte value at `p`, if there is room and it is
// below 2 GiB; `p` moves past it.
static bool TakeDeferred(u32& field, const u8*& p, const u8* end) {
    if (field != Zip64Marker) return true;
    if (end - p < 8 || Read32(p + 4) != 0 || Read32(p) >= ProgramSizeLimit) return false;
    field = Read32(p);
    p += 8;
    return true;
}

bool TakeZip64Sizes(LocalHeaderRecord& header, const u8* extra, u32 length) {
    const u8* end = extra + length;
    while (end - extra >= 4) {
        const u8* p = extra + 4;
        extra = p + Read16(p - 2);
        if (extra > end) return false;
        if (Read16(p - 4) != Zip64ExtraId) continue;
        // Size first, then compressed size.
        u32 size = header.UncompressedSize, compressed = header.CompressedSize;
        if (!TakeDeferred(size, p, extra) || !TakeDeferred(compressed, p, extra)) return false;
        header.UncompressedSize = size;
        header.CompressedSize = compressed;
        return true;
    }
    return false;
}

// A header field of 0 under flag bit 3 is left to the descriptor.
static bool HeaderAgrees(u32 field, u32 actual) { return field == 0 || field == actual; }

bool EntryIntact(const LocalHeaderRecord& header, const EntryFacts* central, const u8* descriptor, u32 available,
                 const EntryFacts& actual, bool wideSizes, u32& descriptorLength) {
    descriptorLength = 0;
    if (!(header.Flags & FlagDataDescriptor)) return actual.Crc == header.Crc32 && actual.Size == header.UncompressedSize;
    descriptorLength = DescriptorStating(descriptor, available, actual, wideSizes);
    bool intact = descriptorLength != 0;
    if (!intact)  // step over what most likely is one: its signature tells the two forms apart
        descriptorLength = (wideSizes ? 20 : 12) + (available >= 4 && Read32(descriptor) == DescriptorSignature ? 4 : 0);
    if (central)
        intact = intact && central->Crc == actual.Crc && central->CompressedSize == actual.CompressedSize &&
                 central->Size == actual.Size;
    return intact && HeaderAgrees(header.Crc32, actual.Crc) && HeaderAgrees(header.UncompressedSize, actual.Size) &&
           HeaderAgrees(header.CompressedSize, actual.CompressedSize);
}
