#include "sfxbuild/zip/archive_rewrite.h"

#include "common/zip/code_page_record.h"
#include "common/zip/zip_format.h"
#include "sfxbuild/zip/zip_writer.h"

namespace sfxtools {

using namespace zip;

std::string WithoutUnicodePath(const std::string& extra) {
    std::string kept;
    bool whole = ForEachExtra(reinterpret_cast<const uint8_t*>(extra.data()), extra.size(),
                              [&](uint16_t id, const uint8_t* data, size_t size) {
                                  if (id == ExtraUnicodePath) return;
                                  kept.append(reinterpret_cast<const char*>(data) - 4, size + 4);
                              });
    return whole ? kept : extra;
}

// The central directory entry as it stands, but for its offset (and the
// code page record, which the writer renews).
static EntryRecord CentralRecordFor(const CentralEntry& e, uint64_t localOffset) {
    EntryRecord r;
    r.versionMadeBy = e.versionMadeBy;
    r.versionNeeded = e.versionNeeded;
    r.flags = e.flags;
    r.method = e.method;
    r.modTime = e.modTime;
    r.modDate = e.modDate;
    r.crc32 = e.crc32;
    r.compressedSize = e.compressedSize;
    r.uncompressedSize = e.uncompressedSize;
    r.internalAttributes = e.internalAttributes;
    r.externalAttributes = e.externalAttributes;
    r.name = e.name;
    r.centralExtra = e.extra;
    r.comment = e.comment;
    r.localOffset = static_cast<uint32_t>(localOffset);
    return r;
}

// The entry as the rewrite writes it: sizes in the local header, the name in
// the code page (flagged when that is UTF-8).
static EntryRecord RecordFor(const EntryReview& review) {
    const CentralEntry& e = *review.entry;
    bool renamed = review.stubName != e.name;
    EntryRecord r = CentralRecordFor(e, 0);
    r.flags = e.flags & ~FlagDataDescriptor;
    if (renamed) r.flags &= ~FlagUtf8;
    if (review.utf8Flag) r.flags |= FlagUtf8;
    r.name = review.stubName;
    r.localExtra = renamed ? WithoutUnicodePath(e.local->extra) : e.local->extra;
    r.centralExtra = renamed ? WithoutUnicodePath(e.extra) : e.extra;
    return r;
}

// Everything in front of the central directory byte for byte; the directory
// and the end record written anew, their offsets counting from the program's
// first byte.
static bool Relocate(const ZipArchive& archive, int codePage, ByteSpan bytes, ProgramFile& file,
                     std::string* error) {
    uint64_t base = file.Position();
    if (!file.Write(bytes.data(), archive.directoryPosition, error)) return false;
    uint64_t directory = file.Position();
    for (const CentralEntry& e : archive.entries) {
        EntryRecord record = CentralRecordFor(e, base + e.local->position);
        record.centralExtra = WithCodePageRecord(record.centralExtra, codePage);
        if (!file.Write(CentralHeaderBytes(record), error)) return false;
    }
    auto size = static_cast<uint32_t>(file.Position() - directory);
    return file.Write(EndRecordBytes(archive.entries.size(), size, static_cast<uint32_t>(directory), archive.comment),
                      error);
}

static bool Rewrite(const ZipArchive& archive, const ArchiveReview& review, ByteSpan bytes, ProgramFile& file,
                    std::string* error) {
    ZipWriter writer(file);
    writer.RecordCodePage(review.codePage);
    for (const EntryReview& entry : review.entries) {
        if (!writer.BeginEntry(RecordFor(entry), error)) return false;
        const CentralEntry& e = *entry.entry;
        if (!file.Write(bytes.data() + e.local->dataPosition, e.compressedSize, error)) return false;
    }
    return writer.Finish(archive.comment, error);
}

bool AppendArchive(const ZipArchive& archive, const ArchiveReview& review, ByteSpan bytes, ProgramFile& file,
                   std::string* error) {
    if (review.NeedsRewrite()) return Rewrite(archive, review, bytes, file, error);
    return Relocate(archive, review.codePage, bytes, file, error);
}

}  // namespace sfxtools
