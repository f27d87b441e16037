#include "format/central_directory.h"

#include "format/program_layout.h"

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

bool LocateCentralDirectory(const u8* tail, u32 length, u32 tailPosition, u32 archiveStart, u32& position,
                            u32& size) {
    u32 front = length > EndSearchSpan ? length - EndSearchSpan : 0;
    i32 found = FindEndRecord(tail + front, length - front);
    if (found < 0) return false;
    u32 end = front + static_cast<u32>(found);
    u32 endPosition = tailPosition + end;
    if (endPosition >= ProgramSizeLimit) return false;
    const u8* record = tail + end;
    size = Read32(record + EndField::DirectorySize);
    Zip64Trailer zip64 = FindZip64End(record, end, record);
    if (zip64 == Zip64Trailer::Unreadable) return false;
    if (zip64 == Zip64Trailer::Readable) {
        size = Read32(record + Zip64EndField::DirectorySize);
        endPosition -= Zip64TrailerSize;
    }
    if (endPosition < archiveStart || size > endPosition - archiveStart) return false;
    position = endPosition - size;
    return true;
}

bool FindCentralEntry(CentralSearch& search, u32 header, u32 archiveStart, const u8* name, u16 nameLength,
                      EntryFacts& facts) {
    // The CRC and both sizes lie in a central header in the order of EntryFacts.
    static_assert(sizeof facts == 12 && CentralField::UncompressedSize == CentralField::Crc32 + 8, "facts");
    u32 resume = search.resume;
    // From the resume point to the end, then from the start to the resume point.
    for (u32 pass = 0; pass < 2; ++pass) {
        u32 at = pass ? 0 : resume;
        u32 until = pass ? resume : search.size;
        while (at < until && search.size - at >= CentralHeaderSize) {
            // The fixed part with as many bytes as the sought name takes, where the directory has them.
            u32 left = search.size - at;
            u32 want = CentralHeaderSize + nameLength;
            const u8* p = search.view(search.context, at, want < left ? want : left);
            if (!p || Read32(p) != CentralHeaderSignature) break;
            u32 length = CentralHeaderSize + Read16(p + CentralField::NameLength) +
                         Read16(p + CentralField::ExtraLength) + Read16(p + CentralField::CommentLength);
            if (length > left) break;
            u32 offset = Read32(p + CentralField::LocalOffset);
            bool here = offset == header || (header >= archiveStart && offset == header - archiveStart);
            if (here && Read16(p + CentralField::NameLength) == nameLength &&
                __builtin_memcmp(p + CentralHeaderSize, name, nameLength) == 0) {
                __builtin_memcpy(&facts, p + CentralField::Crc32, sizeof facts);
                search.resume = at + length;
                return true;
            }
            at += length;
        }
    }
    return false;
}
