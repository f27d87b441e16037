// ZIP record layouts (PKWARE application note) as the tool reads and writes
// them: fixed sizes, signatures, field offsets and little-endian access.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/zip_records.h"

namespace sfxtools::zip {

// The records the stub reads are defined once, with the stub's code.
using ::CentralHeaderSize;
using ::EndRecordSize;
using ::LocalHeaderSize;
using ::MaxCommentSize;
namespace local = ::LocalField;
namespace central = ::CentralField;
namespace end = ::EndField;
constexpr uint32_t LocalSignature = LocalHeaderSignature;
constexpr uint32_t LocalSignatureAlt = LocalHeaderSignatureAlt;
constexpr uint32_t CentralSignature = CentralHeaderSignature;
constexpr uint32_t EndSignature = EndRecordSignature;
using ::Zip64EndSignature;
using ::Zip64LocatorSignature;
using ::Zip64LocatorSize;
namespace zip64end = ::Zip64EndField;
// The most entries an end record counts by itself: 0xFFFF defers the count
// to a ZIP64 end record, which this tool does not write.
constexpr size_t MaxEntriesWithoutZip64 = 0xFFFE;

// General purpose flag bits.
using ::FlagDataDescriptor;
using ::FlagEncrypted;
constexpr uint16_t FlagStrongEncryption = 1 << 6;
constexpr uint16_t FlagUtf8 = 1 << 11;  // name and comment are UTF-8

using ::MethodDeflate;
using ::MethodStored;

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

inline uint16_t Get16(const uint8_t* p) { return Read16(p); }
inline uint32_t Get32(const uint8_t* p) { return Read32(p); }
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

}  // namespace sfxtools::zip
