// ZIP record layouts (PKWARE application note) as the tool reads and writes
// them: fixed sizes, signatures, field offsets and little-endian access.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sfxbuild::zip {

constexpr uint32_t LocalSignature = 0x04034B50;     // "PK\3\4"
constexpr uint32_t LocalSignatureAlt = 0x50000000;  // the stub takes 0,0,0,0x50 as a header too
constexpr uint32_t CentralSignature = 0x02014B50;   // "PK\1\2"
constexpr uint32_t EndSignature = 0x06054B50;       // "PK\5\6"
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;  // optional in front of a data descriptor

constexpr size_t LocalHeaderSize = 30;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t EndRecordSize = 22;
constexpr size_t Zip64LocatorSize = 20;
constexpr size_t MaxCommentSize = 0xFFFF;

// Offsets inside the local header (30 bytes).
namespace local {
constexpr size_t Signature = 0, VersionNeeded = 4, Flags = 6, Method = 8, ModTime = 10, ModDate = 12,
                 Crc32 = 14, CompressedSize = 18, UncompressedSize = 22, NameLength = 26, ExtraLength = 28;
}
// Offsets inside the central directory header (46 bytes).
namespace central {
constexpr size_t Signature = 0, VersionMadeBy = 4, VersionNeeded = 6, Flags = 8, Method = 10, ModTime = 12,
                 ModDate = 14, Crc32 = 16, CompressedSize = 20, UncompressedSize = 24, NameLength = 28,
                 ExtraLength = 30, CommentLength = 32, DiskStart = 34, InternalAttributes = 36,
                 ExternalAttributes = 38, LocalOffset = 42;
}
// Offsets inside the end of central directory record (22 bytes).
namespace end {
constexpr size_t Signature = 0, DiskNumber = 4, DirectoryDisk = 6, EntriesOnDisk = 8, EntriesTotal = 10,
                 DirectorySize = 12, DirectoryOffset = 16, CommentLength = 20;
}
static_assert(local::ExtraLength + 2 == LocalHeaderSize);
static_assert(central::LocalOffset + 4 == CentralHeaderSize);
static_assert(end::CommentLength + 2 == EndRecordSize);

// General purpose flag bits.
constexpr uint16_t FlagEncrypted = 1 << 0;
constexpr uint16_t FlagDataDescriptor = 1 << 3;  // sizes and CRC follow the data
constexpr uint16_t FlagStrongEncryption = 1 << 6;
constexpr uint16_t FlagUtf8 = 1 << 11;  // name and comment are UTF-8

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflate = 8;

// Extra field ids.
constexpr uint16_t ExtraZip64 = 0x0001;
constexpr uint16_t ExtraUnicodePath = 0x7075;  // Info-ZIP: UTF-8 name with the CRC of the header name

constexpr uint16_t VersionNeededDeflate = 20;  // 2.0: Deflate and folders
constexpr uint16_t MadeByUnix = 3 << 8;

// External attributes: the MS-DOS attributes in the low 16 bits; from a Unix
// writer (MadeByUnix), the Unix mode in the high 16 bits.
constexpr uint32_t DosFolderAttribute = 0x10;
constexpr uint32_t UnixTypeMask = 0170000;
constexpr uint32_t UnixSymbolicLink = 0120000;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Walks the sub-fields of an extra field: calls `visit(id, data, size)` for
// each; false when a sub-field runs past the end.
template <typename Visit>
bool ForEachExtra(const uint8_t* extra, size_t size, Visit visit) {
    size_t at = 0;
    while (at + 4 <= size) {
        uint16_t id = Get16(extra + at), length = Get16(extra + at + 2);
        if (at + 4 + length > size) return false;
        visit(id, extra + at + 4, length);
        at += 4 + length;
    }
    return at == size || size - at < 4;
}

}  // namespace sfxbuild::zip
