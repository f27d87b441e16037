// zlib as the independent oracle: CRC-32, raw Deflate (no header) and raw
// inflate, for tests, benchmarks and the fuzz target.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "test_data.h"

uint32_t Crc32Of(const uint8_t* data, size_t size);
inline uint32_t Crc32Of(const Bytes& data) { return Crc32Of(data.data(), data.size()); }
inline uint32_t Crc32Of(std::string_view data) {
    return Crc32Of(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// zlib's raw Deflate of `data`; the defaults are zlib's own.
Bytes RawDeflate(const Bytes& data, int level = 6, int strategy = 0, int windowBits = 15, int memLevel = 8);
std::string RawDeflate(const std::string& data, int level = 6);

// zlib's raw inflate; nothing when zlib rejects the stream or it does not end.
std::optional<Bytes> ZlibInflate(const uint8_t* data, size_t size);
inline std::optional<Bytes> ZlibInflate(const Bytes& data) { return ZlibInflate(data.data(), data.size()); }
