// Reads the structure of a ZIP archive held in memory: the end record, the
// central directory, and the local header each directory entry points at.
// Nothing is decompressed; the reader only locates and decodes records, and
// judging what the stub can extract is left to archive_review.h.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfxtools {

using ByteSpan = std::span<const uint8_t>;

// The fields of a local file header and what follows it.
struct LocalRecord {
    uint64_t position = 0;  // of the header, in the archive
    uint16_t versionNeeded = 0, flags = 0, method = 0, modTime = 0, modDate = 0;
    uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;  // sizes deferred to ZIP64 read from there
    bool zip64Sizes = false;  // the header deferred its sizes (0xFFFFFFFF) to its ZIP64 extra field
    std::string name;   // raw bytes
    std::string extra;  // raw bytes
    uint64_t dataPosition = 0;  // first byte of the compressed data
};

// A data descriptor found behind an entry's data (flag bit 3).
struct Descriptor {
    uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;
};

struct CentralEntry {
    size_t index = 0;  // position in the central directory, from 0
    uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, modTime = 0, modDate = 0;
    uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t diskStart = 0, internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localOffset = 0;  // as recorded
    std::string name, extra, comment;  // raw bytes
    bool zip64 = false;  // a field saturated at 0xFFFF(FFFF) or a ZIP64 extra field
    // The local header at localOffset (shifted by any bytes in front of the
    // archive), when one lies there.
    std::optional<LocalRecord> local;
    std::optional<Descriptor> descriptor;  // only looked for with flag bit 3
};

struct ZipArchive {
    std::vector<CentralEntry> entries;  // in central directory order
    uint64_t directoryPosition = 0;     // where the central directory really lies
    uint64_t directorySize = 0;
    uint64_t endPosition = 0;           // of the end record (a ZIP64 end record lies between it and the directory)
    // Added to a recorded offset to get a position in the bytes read: the
    // length of a prefix that the offsets do not count (appended without
    // adjusting them), or less than 0 when the offsets count bytes in front
    // of what was read (the archive of a program, read without its stub).
    int64_t shift = 0;
    std::string comment;
};

// Decodes `bytes` as one ZIP archive. False with `error` for what no reader
// could make sense of: no end record, a split archive, a central directory
// that runs outside the bytes or holds a broken record, and for a ZIP64 end
// record that the stub cannot read or whose values do not fit 32 bits (one
// that fits is read through, and left out of what is written: the end record
// then holds its values).
bool ReadZip(ByteSpan bytes, ZipArchive* archive, std::string* error);

// The local header at `position`, if one with the regular signature fits there.
std::optional<LocalRecord> ReadLocalRecord(ByteSpan bytes, uint64_t position);

}  // namespace sfxtools
