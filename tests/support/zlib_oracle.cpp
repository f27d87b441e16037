/*
 * Wraps zlib so that other code can be checked against it. Compressing and inflating use raw
 * streams with no header or checksum, chosen by a negative window size, and a failure comes back
 * as empty bytes or nullopt.
 */
#include "zlib_oracle.h"

#include <zlib.h>

uint32_t Crc32Of(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

Bytes RawDeflate(const Bytes& data, int level, int strategy, int windowBits, int memLevel) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) return {};
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&z, Z_FINISH);
    // Even empty input packs to a few bytes, so an empty result means failure.
    out.resize(result == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

std::string RawDeflate(const std::string& data, int level) {
    Bytes packed = RawDeflate(BytesOf(data), level);
    return std::string(packed.begin(), packed.end());
}

std::optional<Bytes> ZlibInflate(const uint8_t* data, size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    Bytes out;
    uint8_t chunk[65536];
    int result;
    // The loop stops when the input is used up and the chunk is not full, as with a truncated
    // stream, or once 64 MiB are out. Unless the stream has ended by then, the result is nullopt.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0) && out.size() < (64u << 20));
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}
