#include "format/entry_verdict.h"

bool SizesAfterData(const LocalHeaderRecord& header) {
    return (header.Flags & FlagDataDescriptor) && header.CompressedSize == 0;
}

// The four forms, longest first, so that a descriptor whose CRC happens to
// equal the signature is still read whole.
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

u32 DescriptorStating(const u8* bytes, u32 available, const EntryFacts& facts) {
    for (const DescriptorForm& form : DescriptorForms)
        if (form.length <= available && States(bytes, form, facts)) return form.length;
    return 0;
}

// A header field of 0 under flag bit 3 is left to the descriptor.
static bool HeaderAgrees(u32 field, u32 actual) { return field == 0 || field == actual; }

bool EntryIntact(const LocalHeaderRecord& header, const EntryFacts* central, const u8* descriptor, u32 available,
                 const EntryFacts& actual, u32& descriptorLength) {
    descriptorLength = 0;
    if (!(header.Flags & FlagDataDescriptor)) return actual.Crc == header.Crc32 && actual.Size == header.UncompressedSize;
    descriptorLength = DescriptorStating(descriptor, available, actual);
    bool intact = descriptorLength != 0;
    if (!intact)  // step over what most likely is one: its signature tells the short forms apart
        descriptorLength = available >= 4 && Read32(descriptor) == DescriptorSignature ? 16 : 12;
    if (central)
        intact = intact && central->Crc == actual.Crc && central->CompressedSize == actual.CompressedSize &&
                 central->Size == actual.Size;
    return intact && HeaderAgrees(header.Crc32, actual.Crc) && HeaderAgrees(header.UncompressedSize, actual.Size) &&
           HeaderAgrees(header.CompressedSize, actual.CompressedSize);
}
