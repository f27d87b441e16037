#include "stored_zip.h"

#include <zlib.h>

Bytes StoredZipEntry(const std::string& name, const std::string& data) {
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    auto size = static_cast<uint32_t>(data.size());
    Bytes out;
    auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(0x04034B50);                          // signature
    u16(10), u16(0), u16(0), u16(0), u16(0);  // version needed, flags, method 0 (stored), time, date
    u32(crc), u32(size), u32(size);           // CRC-32, compressed and uncompressed size
    u16(static_cast<uint32_t>(name.size())), u16(0);  // name length, extra length
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
