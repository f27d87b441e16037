// ZIP records as they lie in an archive (PKWARE application note): signatures,
// flag bits, methods, the fixed layouts of the local header, central header,
// end record and ZIP64 end record and locator, and little-endian reads. Freestanding: the stub and the host
// tools compile the same definitions.
#pragma once
#include "runtime/types.h"

constexpr u32 LocalHeaderSignature = 0x04034B50;     // "PK\3\4"
constexpr u32 LocalHeaderSignatureAlt = 0x50000000;  // bytes 0,0,0,0x50: the stub takes it as a header too
constexpr u32 CentralHeaderSignature = 0x02014B50;   // "PK\1\2"
constexpr u32 EndRecordSignature = 0x06054B50;       // "PK\5\6"
constexpr u32 DescriptorSignature = 0x08074B50;      // optional in front of a data descriptor
constexpr u32 Zip64EndSignature = 0x06064B50;        // "PK\6\6"
constexpr u32 Zip64LocatorSignature = 0x07064B50;    // "PK\6\7"

constexpr u32 LocalHeaderSize = 30;
constexpr u32 CentralHeaderSize = 46;
constexpr u32 EndRecordSize = 22;
constexpr u32 Zip64EndSize = 56;  // without extensible data
constexpr u32 Zip64LocatorSize = 20;
constexpr u32 MaxCommentSize = 0xFFFF;

// General purpose flag bits.
constexpr u16 FlagEncrypted = 0x0001;       // data begins with a 12-byte encryption header
constexpr u16 FlagDataDescriptor = 0x0008;  // CRC and sizes may follow the data
constexpr u32 EncryptionHeaderSize = 12;

constexpr u16 MethodStored = 0;
constexpr u16 MethodDeflate = 8;

// ZIP local file header, 30 bytes, little-endian, as it lies in the archive.
#pragma pack(push, 1)
struct LocalHeaderRecord {
    u32 Signature;         // LocalHeaderSignature or LocalHeaderSignatureAlt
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
static_assert(sizeof(LocalHeaderRecord) == LocalHeaderSize, "the local header is 30 bytes");

// Offsets inside the local header.
namespace LocalField {
constexpr u32 Signature = 0, VersionNeeded = 4, Flags = 6, Method = 8, ModTime = 10, ModDate = 12, Crc32 = 14,
              CompressedSize = 18, UncompressedSize = 22, NameLength = 26, ExtraLength = 28;
}
// Offsets inside the central directory header.
namespace CentralField {
constexpr u32 Signature = 0, VersionMadeBy = 4, VersionNeeded = 6, Flags = 8, Method = 10, ModTime = 12,
              ModDate = 14, Crc32 = 16, CompressedSize = 20, UncompressedSize = 24, NameLength = 28,
              ExtraLength = 30, CommentLength = 32, DiskStart = 34, InternalAttributes = 36,
              ExternalAttributes = 38, LocalOffset = 42;
}
// Offsets inside the end of central directory record.
namespace EndField {
constexpr u32 Signature = 0, DiskNumber = 4, DirectoryDisk = 6, EntriesOnDisk = 8, EntriesTotal = 10,
              DirectorySize = 12, DirectoryOffset = 16, CommentLength = 20;
}
// Offsets inside the ZIP64 end of central directory record; every value
// field but the versions is 8 bytes wide (the disk numbers 4).
namespace Zip64EndField {
constexpr u32 Signature = 0, RecordSize = 4 /* of what follows this field */, VersionMadeBy = 12,
              VersionNeeded = 14, DiskNumber = 16, DirectoryDisk = 20, EntriesOnDisk = 24, EntriesTotal = 32,
              DirectorySize = 40, DirectoryOffset = 48;
}
// Offsets inside the ZIP64 end of central directory locator.
namespace Zip64LocatorField {
constexpr u32 Signature = 0, EndDisk = 4, EndOffset = 8, DiskCount = 16;
}
static_assert(LocalField::ExtraLength + 2 == LocalHeaderSize, "local header fields fill 30 bytes");
static_assert(CentralField::LocalOffset + 4 == CentralHeaderSize, "central header fields fill 46 bytes");
static_assert(EndField::CommentLength + 2 == EndRecordSize, "end record fields fill 22 bytes");
static_assert(Zip64EndField::DirectoryOffset + 8 == Zip64EndSize, "ZIP64 end record fields fill 56 bytes");
static_assert(Zip64LocatorField::DiskCount + 4 == Zip64LocatorSize, "locator fields fill 20 bytes");

// Little-endian reads. Every target is little-endian, so each is one load
// wherever it lies; written byte by byte, the stub's compiler kept them out
// of line, a call for every field read.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are read as they lie");
inline u16 Read16(const u8* p) {
    u16 value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}
inline u32 Read32(const u8* p) {
    u32 value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}
