// ZIP records as they lie in an archive (PKWARE application note): signatures,
// flag bits, methods, the fixed layouts of the local header, central header
// and end record, and little-endian reads. Freestanding: the stub and the host
// tools compile the same definitions.
#pragma once
#include "runtime/types.h"

constexpr u32 LocalHeaderSignature = 0x04034B50;     // "PK\3\4"
constexpr u32 LocalHeaderSignatureAlt = 0x50000000;  // bytes 0,0,0,0x50: the stub takes it as a header too
constexpr u32 CentralHeaderSignature = 0x02014B50;   // "PK\1\2"
constexpr u32 EndRecordSignature = 0x06054B50;       // "PK\5\6"
constexpr u32 DescriptorSignature = 0x08074B50;      // optional in front of a data descriptor

constexpr u32 LocalHeaderSize = 30;
constexpr u32 CentralHeaderSize = 46;
constexpr u32 EndRecordSize = 22;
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
static_assert(LocalField::ExtraLength + 2 == LocalHeaderSize, "local header fields fill 30 bytes");
static_assert(CentralField::LocalOffset + 4 == CentralHeaderSize, "central header fields fill 46 bytes");
static_assert(EndField::CommentLength + 2 == EndRecordSize, "end record fields fill 22 bytes");

inline u16 Read16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline u32 Read32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
