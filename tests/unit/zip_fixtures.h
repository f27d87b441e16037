// Archives for tests: made at test time by real ZIP writers (Info-ZIP zip,
// Python's zipfile, bsdtar, libzip), and by hand for the corners no writer
// produces. Shared by the extraction and builder tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_files.h"

// Little-endian fields appended to a record being built.
inline void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A tree with what real archives hold: folders at several depths, an empty
// file, text that compresses well, random bytes that do not, and files around
// the stored copy's 32768-byte chunk.
Tree SampleTree();

// Real writers, run on a copy of the tree in a fresh temporary folder. Each
// returns the archive's bytes; an empty result means the writer failed (the
// test then fails on it).
Bytes InfoZipArchive(const Tree& tree, const std::string& options);  // e.g. "-r -0", "-r -9 -X"
Bytes InfoZipStreamed(const Tree& tree);                               // zip writing to a pipe
Bytes PythonZipArchive(const Tree& tree, bool deflated);
Bytes PythonZipStreamed(const Tree& tree, bool deflated);             // zipfile writing to a pipe
// Entries whose local headers give 0xFFFFFFFF sizes and leave the real ones
// to a ZIP64 extra field: Info-ZIP zip reading a pipe and writing to one
// (`cat f | zip - -`: flag bit 3, ZIP64 field of zeros, a descriptor with
// 8-byte sizes), and Python's zipfile with force_zip64 (to a file: the real
// sizes in the ZIP64 field; streamed: as zip's).
Bytes InfoZipFromPipe(const Bytes& data);  // one entry named "-"
// `cat f | zip - - > file`: written to a file it can seek in, zip puts the
// sizes into the ZIP64 field and a ZIP64 end record in front of the end
// record, all values 32-bit.
Bytes InfoZipFromPipeToFile(const Bytes& data);
Bytes PythonZipForcedZip64(const Tree& tree, bool streamed);
Bytes JarArchive(const Tree& tree);                                    // the JDK's jar, no manifest
Bytes BsdTarArchive(const Tree& tree, bool deflated);
Bytes LibZipArchive(const Tree& tree, bool deflated);

// A hand-made entry: every field that matters can be set apart from the data.
struct HandEntry {
    std::string name;       // raw bytes, NULs allowed
    Bytes data;             // the bytes the entry stands for
    uint16_t method = 0;    // 0 stored, 8 deflated (raw Deflate of data); others store data as is
    uint16_t flags = 0;
    Bytes extra;
    uint32_t signature = 0x04034B50;
    std::optional<uint32_t> crc;             // header CRC (default: CRC-32 of data)
    std::optional<uint32_t> compressedSize;  // header size (default: size of the stored bytes)
    std::optional<uint32_t> size;            // header uncompressed size (default: size of data)
    std::optional<Bytes> payload;            // stored bytes (default: data, or its Deflate)
    enum class Descriptor { None, Plain, Signed } descriptor = Descriptor::None;
    std::optional<uint32_t> descriptorCrc;  // CRC in the descriptor (default: CRC-32 of data)
    std::optional<uint16_t> nameLength;  // header name length (default: name size)
    Bytes centralExtra;                  // extra field of its central directory record
    Bytes after;                         // bytes between this entry and the next
};

// Where the records went and what surrounds them.
struct HandZipShape {
    bool bare = false;           // local headers and data only: no central directory, no end record
    Bytes prefix;                // in front of everything (a stub, a script)
    bool prefixCounted = false;  // recorded offsets count from the prefix's start, not the archive's
    Bytes comment;               // archive comment in the end record
    Bytes tail;                  // behind everything
    // A ZIP64 end record and its locator in front of the end record: with
    // the end record's fields all ones (Go's archive/zip from 65535 entries
    // on), or holding the same values (Info-ZIP zip on a pipe).
    enum class Zip64End { None, Deferred, Repeated } zip64End = Zip64End::None;
    uint32_t zip64SizeHigh = 0;  // the high half of the ZIP64 record's directory size
    Bytes zip64Extensible;       // the ZIP64 record's extensible data
};
struct HandZip {
    Bytes bytes;
    std::vector<size_t> localOffsets;  // of each entry's local header, in `bytes`
    size_t centralOffset = 0;          // of the central directory, in `bytes`
};
HandZip BuildHandZip(const std::vector<HandEntry>& entries, const HandZipShape& shape);

// Local headers and data of `entries`, then (unless `bare`) a central
// directory and its end record. `tail` follows everything.
Bytes HandArchive(const std::vector<HandEntry>& entries, bool bare = false, const Bytes& tail = {});

// First byte of the data of the first entry whose local header name ends in
// `name`; archive.size() when there is none.
size_t DataOf(const Bytes& archive, const std::string& name);

// One stored entry's local header and data, nothing else: the stub walks local
// headers only.
inline Bytes StoredZipEntry(const std::string& name, const std::string& data) {
    return HandArchive({{.name = name, .data = BytesOf(data)}}, true);
}
