#include "sfxbuild/packing/folder_zip.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <set>

#include "common/platform/system.h"
#include "common/zip/zip_format.h"
#include "sfxbuild/packing/entry_mode.h"
#include "sfxbuild/packing/packing_pipeline.h"
#include "sfxbuild/packing/stored_time.h"
#include "sfxbuild/zip/zip_writer.h"

namespace sfxtools {

namespace fs = std::filesystem;
using namespace zip;

// The attributes and the time are the same from the Linux and the Windows
// tool: the mode comes from what the file is (entry_mode.h), the time is
// stored in UTC and capped by SOURCE_DATE_EPOCH.
static EntryRecord RecordFor(const FolderFile& f, const platform::FileFacts& facts, uint32_t attributes,
                             std::optional<int64_t> latestTime) {
    EntryRecord record;
    record.versionMadeBy = MadeByUnix | VersionNeededDeflate;
    record.versionNeeded = VersionNeededDeflate;
    record.externalAttributes = attributes;
    DosDateTime(latestTime ? std::min(facts.modified, *latestTime) : facts.modified, &record.modTime,
                &record.modDate);
    record.name = f.stubName;
    if (f.utf8Flag) record.flags |= FlagUtf8;
    return record;
}

constexpr char ProgramTooLarge[] = "the program would reach 2 GiB; the stub reads programs below that size only";

static bool Room(const ProgramFile& file, uint64_t bytes, uint64_t limit, std::string* error) {
    if (file.Position() + bytes < limit) return true;
    *error = ProgramTooLarge;
    return false;
}

// A file of one piece: its header and data at once.
// The record of a file, from its first piece.
static EntryRecord FileRecord(const FolderFile& f, const PackedPiece& piece, std::optional<int64_t> latestTime) {
    return RecordFor(f, piece.facts, FileAttributes(piece.looksExecutable, piece.facts.readOnly), latestTime);
}

static bool WriteWholeFile(const FolderFile& f, const PackedPiece& piece, std::optional<int64_t> latestTime,
                           uint64_t limit, ZipWriter& writer, ProgramFile& file, std::string* error) {
    EntryRecord record = FileRecord(f, piece, latestTime);
    record.method = piece.deflated ? MethodDeflate : MethodStored;
    record.crc32 = piece.crc;
    record.compressedSize = static_cast<uint32_t>(piece.data.size());
    record.uncompressedSize = static_cast<uint32_t>(piece.job.length);
    return Room(file, LocalHeaderSize + record.name.size() + piece.data.size(), limit, error) &&
           writer.BeginEntry(record, error) && file.Write(piece.data, error);
}

// A file of several pieces: its header goes first with provisional sizes,
// its pieces follow as they come, and the header is rewritten after the last.
struct OpenEntry {
    EntryRecord record;
    uint64_t start = 0;    // file position of its data
    uint32_t crc = 0;      // of the bytes so far
    uint64_t size = 0;     // bytes so far
    uint32_t tailCrc = 0;  // of the last piece's last DictionarySize bytes
};

// The bytes of a large file as they are, read again when its Deflate stream
// turned out no smaller; they must be the bytes that were deflated.
static bool CopyStored(const FolderFile& f, const OpenEntry& entry, uint64_t limit, ProgramFile& file,
                       std::string* error) {
    platform::FileFacts facts;
    platform::FileHandle fd = platform::OpenForReading(f.path, &facts);
    if (fd == platform::NoFile) {
        *error = "cannot open '" + f.display + "'";
        return false;
    }
    std::vector<uint8_t> buffer(PieceSize);
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    bool ok = true;
    for (int64_t n; ok && (n = platform::ReadSome(fd, buffer.data(), buffer.size())) != 0;) {
        if (n < 0) {
            *error = "cannot read '" + f.display + "'";
            ok = false;
            break;
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        size += static_cast<uint64_t>(n);
        ok = Room(file, static_cast<uint64_t>(n), limit, error) && file.Write(buffer.data(), static_cast<size_t>(n), error);
    }
    platform::CloseFile(fd);
    if (ok && (crc != entry.crc || size != entry.size)) {
        *error = "'" + f.display + "' changed while it was being read";
        ok = false;
    }
    return ok;
}

static bool WritePiece(const FolderFile& f, const PackedPiece& piece, std::optional<int64_t> latestTime,
                       uint64_t limit, OpenEntry& entry, ZipWriter& writer, ProgramFile& file, std::string* error) {
    if (piece.job.first) {
        if (f.size >= limit) {
            *error = "'" + f.display + "' is too large for a program below 2 GiB";
            return false;
        }
        entry = {FileRecord(f, piece, latestTime)};
        entry.record.method = piece.deflated ? MethodDeflate : MethodStored;
        if (!writer.BeginEntry(entry.record, error)) return false;
        entry.start = writer.DataPosition();
    } else if (piece.dictionaryCrc != entry.tailCrc) {
        // Read before and after a rewrite: the piece's Deflate stream refers
        // to bytes the one before it does not hold.
        *error = "'" + f.display + "' changed while it was being read";
        return false;
    }
    entry.tailCrc = piece.tailCrc;
    entry.crc = static_cast<uint32_t>(crc32_combine(entry.crc, piece.crc, static_cast<z_off_t>(piece.job.length)));
    entry.size += piece.job.length;
    if (!Room(file, piece.data.size(), limit, error) || !file.Write(piece.data, error)) return false;
    if (!piece.job.last) return true;
    // Deflate that does not shrink the file gives way to a plain copy.
    uint64_t compressed = file.Position() - entry.start;
    if (entry.record.method == MethodDeflate && compressed >= entry.size) {
        if (!file.TruncateTo(entry.start, error) || !CopyStored(f, entry, limit, file, error)) return false;
        entry.record.method = MethodStored;
        compressed = entry.size;
    }
    entry.record.crc32 = entry.crc;
    entry.record.compressedSize = static_cast<uint32_t>(compressed);
    entry.record.uncompressedSize = static_cast<uint32_t>(entry.size);
    return writer.FinishEntry(entry.record, error);
}

// A folder entry: no data, stored, with the MS-DOS folder attribute beside
// the Unix mode.
static bool WriteFolderEntry(const FolderFile& f, std::optional<int64_t> latestTime, ZipWriter& writer,
                             std::string* error) {
    platform::FileFacts facts;
    if (!platform::FolderFacts(f.path, &facts)) {
        *error = "cannot read the folder '" + f.display + "'";
        return false;
    }
    EntryRecord record = RecordFor(f, facts, FolderAttributes(), latestTime);
    record.method = MethodStored;
    return writer.BeginEntry(record, error);
}

bool WriteFolderArchive(const FolderListing& listing, int level, unsigned jobs, uint64_t limit, ProgramFile& file,
                        ProgressMeter& meter, std::string* error) {
    ZipWriter writer(file);
    writer.RecordCodePage(listing.codePage);
    PackingPipeline pipeline(listing, level, jobs);
    if (!pipeline.Ready()) {
        *error = "cannot start compressing (zlib or a thread would not start)";
        return false;
    }
    OpenEntry entry;
    for (PackedPiece piece; pipeline.Next(&piece);) {
        const FolderFile& f = listing.files[piece.job.file];
        if (!piece.error.empty()) {
            *error = piece.error;
            return false;
        }
        bool written = f.folder                               ? WriteFolderEntry(f, listing.latestTime, writer, error)
                       : piece.job.first && piece.job.last ? WriteWholeFile(f, piece, listing.latestTime, limit, writer, file, error)
                                                           : WritePiece(f, piece, listing.latestTime, limit, entry, writer, file, error);
        if (!written) return false;
        meter.Packed(piece.job.length, piece.job.last);
    }
    meter.Finish();
    return writer.Finish("", error);
}

}  // namespace sfxtools
