#include "format/central_directory.h"

i32 FindEndRecord(const u8* tail, u32 length) {
    if (length < EndRecordSize) return -1;
    for (u32 at = length - EndRecordSize + 1; at-- > 0;) {
        if (Read32(tail + at) != EndRecordSignature) continue;
        // A signature inside a comment or in the data is no end record: the
        // real one's comment ends at most at the end of the file.
        if (at + EndRecordSize + Read16(tail + at + EndField::CommentLength) <= length) return static_cast<i32>(at);
    }
    return -1;
}

bool LocateCentralDirectory(const u8* endRecord, u32 endPosition, u32 archiveStart, u32& position, u32& size) {
    size = Read32(endRecord + EndField::DirectorySize);
    if (endPosition < archiveStart || size > endPosition - archiveStart) return false;
    position = endPosition - size;
    return true;
}

bool FindCentralEntry(const u8* directory, u32 size, u32 header, u32 archiveStart, const u8* name, u16 nameLength,
                      EntryFacts& facts) {
    u32 at = 0;
    while (size - at >= CentralHeaderSize) {
        const u8* p = directory + at;
        if (Read32(p) != CentralHeaderSignature) return false;
        u32 length = CentralHeaderSize + Read16(p + CentralField::NameLength) + Read16(p + CentralField::ExtraLength) +
                     Read16(p + CentralField::CommentLength);
        if (length > size - at) return false;
        u32 offset = Read32(p + CentralField::LocalOffset);
        bool here = offset == header || (header >= archiveStart && offset == header - archiveStart);
        if (here && Read16(p + CentralField::NameLength) == nameLength &&
            __builtin_memcmp(p + CentralHeaderSize, name, nameLength) == 0) {
            facts = {Read32(p + CentralField::Crc32), Read32(p + CentralField::CompressedSize),
                     Read32(p + CentralField::UncompressedSize)};
            return true;
        }
        at += length;
    }
    return false;
}
