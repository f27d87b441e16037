// The appended archive: the read cursor, the seek, the local file header and
// the copy of a stored entry.
#pragma once
#include "platform/win.h"
#include "runtime/types.h"

// ZIP local file header, 30 bytes, little-endian, as it lies in the archive.
#pragma pack(push, 1)
struct LocalHeaderRecord {
    u32 Signature;         // 0x04034B50, or 0x50000000 (bytes 0,0,0,0x50)
    u16 VersionNeeded;
    u16 Flags;             // bit 0: encrypted; bit 3: sizes in a data descriptor
    u16 Method;            // 0 stored, 8 Deflate
    u16 ModTime;
    u16 ModDate;
    u32 Crc32;
    u32 CompressedSize;
    u32 UncompressedSize;
    u16 NameLength;
    u16 ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeaderRecord) == 30, "the local header is 30 bytes");

constexpr u32 LocalHeaderSignature = 0x04034B50;
constexpr u32 LocalHeaderSignatureAlt = 0x50000000;

extern HANDLE ArchiveHandle;          // the program's own file; its pointer is the read cursor
extern i32 ArchiveOffset;             // position of the first local header (31744)
extern u32 SeekPosition;              // result of the last seek, 0xFFFFFFFF after a failure
extern LocalHeaderRecord LocalHeader; // header of the current entry
extern i32 CompressedLeft;            // compressed bytes of the entry not yet read
extern HANDLE OutputHandle;           // file of the entry being written
// Every global above, for code that must reset them all (the tests walk it).
#define ARCHIVE_INPUT_GLOBALS(X) X(ArchiveHandle) X(ArchiveOffset) X(SeekPosition) X(LocalHeader) X(CompressedLeft) X(OutputHandle)

void SeekArchive(i32 distance, DWORD origin);
bool ReadLocalHeader();
void CopyStoredEntry();
