#include "common/zip/zip_reader.h"

#include <algorithm>
#include <cstring>

#include "common/zip/zip_format.h"
#include "format/central_directory.h"
#include "format/entry_verdict.h"

namespace sfxtools {

using namespace zip;

static std::string Slice(ByteSpan bytes, uint64_t at, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), size);
}

// The stub's own search: back from the end, over at most a maximal comment,
// for an end record whose comment ends within the bytes.
static std::optional<uint64_t> FindEndRecord(ByteSpan bytes) {
    uint64_t span = std::min<uint64_t>(bytes.size(), EndSearchSpan);
    int32_t at = ::FindEndRecord(bytes.data() + (bytes.size() - span), static_cast<u32>(span));
    if (at < 0) return std::nullopt;
    return bytes.size() - span + static_cast<uint64_t>(at);
}

std::optional<LocalRecord> ReadLocalRecord(ByteSpan bytes, uint64_t position) {
    if (position + LocalHeaderSize > bytes.size()) return std::nullopt;
    const uint8_t* p = bytes.data() + position;
    if (Get32(p) != LocalSignature) return std::nullopt;
    LocalRecord r;
    r.position = position;
    r.versionNeeded = Get16(p + local::VersionNeeded);
    r.flags = Get16(p + local::Flags);
    r.method = Get16(p + local::Method);
    r.modTime = Get16(p + local::ModTime);
    r.modDate = Get16(p + local::ModDate);
    r.crc32 = Get32(p + local::Crc32);
    r.compressedSize = Get32(p + local::CompressedSize);
    r.uncompressedSize = Get32(p + local::UncompressedSize);
    uint16_t nameLength = Get16(p + local::NameLength), extraLength = Get16(p + local::ExtraLength);
    if (position + LocalHeaderSize + nameLength + extraLength > bytes.size()) return std::nullopt;
    r.name = Slice(bytes, position + LocalHeaderSize, nameLength);
    r.extra = Slice(bytes, position + LocalHeaderSize + nameLength, extraLength);
    r.dataPosition = position + LocalHeaderSize + nameLength + extraLength;
    // Sizes deferred to a ZIP64 field are read from it, as the stub reads
    // them; unreadable ones stay 0xFFFFFFFF, which the stub's walk refuses.
    LocalHeaderRecord header;
    std::memcpy(&header, p, sizeof header);
    r.zip64Sizes = DefersToZip64(header);
    if (r.zip64Sizes && TakeZip64Sizes(header, reinterpret_cast<const uint8_t*>(r.extra.data()),
                                       static_cast<u32>(r.extra.size()))) {
        r.compressedSize = header.CompressedSize;
        r.uncompressedSize = header.UncompressedSize;
    }
    return r;
}

// The descriptor behind the data: an optional signature, then CRC and the two
// sizes, 8 bytes wide when the local header deferred its sizes to a ZIP64
// field (the stub's rule, DescriptorStating), else 4. A wide size whose high
// half is not 0 is read as 0xFFFFFFFF: no 32-bit size states it.
static std::optional<Descriptor> ReadDescriptor(ByteSpan bytes, uint64_t position, bool wideSizes) {
    if (position + 4 <= bytes.size() && Get32(bytes.data() + position) == DescriptorSignature) position += 4;
    uint64_t width = wideSizes ? 8 : 4;
    if (position + 4 + 2 * width > bytes.size()) return std::nullopt;
    const uint8_t* p = bytes.data() + position;
    auto size = [&](const uint8_t* at) { return wideSizes && Get32(at + 4) != 0 ? 0xFFFFFFFFu : Get32(at); };
    return Descriptor{Get32(p), size(p + 4), size(p + 4 + width)};
}

static bool HasZip64Extra(const std::string& extra) {
    bool found = false;
    ForEachExtra(reinterpret_cast<const uint8_t*>(extra.data()), extra.size(),
                 [&](uint16_t id, const uint8_t*, size_t) { found |= id == ExtraZip64; });
    return found;
}

static bool ReadCentralEntry(ByteSpan bytes, uint64_t* at, uint64_t limit, CentralEntry* e, std::string* error) {
    if (*at + CentralHeaderSize > limit || Get32(bytes.data() + *at) != CentralSignature) {
        *error = "central directory entry " + std::to_string(e->index + 1) + " is broken (offset " +
                 std::to_string(*at) + ")";
        return false;
    }
    const uint8_t* p = bytes.data() + *at;
    e->versionMadeBy = Get16(p + central::VersionMadeBy);
    e->versionNeeded = Get16(p + central::VersionNeeded);
    e->flags = Get16(p + central::Flags);
    e->method = Get16(p + central::Method);
    e->modTime = Get16(p + central::ModTime);
    e->modDate = Get16(p + central::ModDate);
    e->crc32 = Get32(p + central::Crc32);
    e->compressedSize = Get32(p + central::CompressedSize);
    e->uncompressedSize = Get32(p + central::UncompressedSize);
    e->diskStart = Get16(p + central::DiskStart);
    e->internalAttributes = Get16(p + central::InternalAttributes);
    e->externalAttributes = Get32(p + central::ExternalAttributes);
    e->localOffset = Get32(p + central::LocalOffset);
    size_t nameLength = Get16(p + central::NameLength), extraLength = Get16(p + central::ExtraLength),
           commentLength = Get16(p + central::CommentLength);
    uint64_t variable = *at + CentralHeaderSize;
    if (variable + nameLength + extraLength + commentLength > limit) {
        *error = "central directory entry " + std::to_string(e->index + 1) + " runs past the directory";
        return false;
    }
    e->name = Slice(bytes, variable, nameLength);
    e->extra = Slice(bytes, variable + nameLength, extraLength);
    e->comment = Slice(bytes, variable + nameLength + extraLength, commentLength);
    *at = variable + nameLength + extraLength + commentLength;
    e->zip64 = e->compressedSize == 0xFFFFFFFF || e->uncompressedSize == 0xFFFFFFFF ||
               e->localOffset == 0xFFFFFFFF || e->diskStart == 0xFFFF || HasZip64Extra(e->extra);
    return true;
}

// What the end records say of the central directory.
struct DirectoryClaim {
    uint64_t end = 0;  // where the directory ends: at the end record, or at its ZIP64 end record
    uint32_t size = 0, offset = 0;
    uint64_t entries = 0;
    bool split = false;  // disks other than the first, or entries on them
};

// The end record at `endAt`, and the ZIP64 end record in front of it where it
// defers to one, found by the stub's rule (FindZip64End). A ZIP64 record is
// taken when its values fit 32 bits and each field of the end record defers
// to it (all ones) or agrees; a rewrite drops it. False with `error` for
// anything else.
static bool ReadEndRecords(ByteSpan bytes, uint64_t endAt, DirectoryClaim* claim, std::string* error) {
    const uint8_t* e = bytes.data() + endAt;
    uint16_t disk = Get16(e + end::DiskNumber), directoryDisk = Get16(e + end::DirectoryDisk);
    uint16_t onDisk = Get16(e + end::EntriesOnDisk), total = Get16(e + end::EntriesTotal);
    uint32_t size = Get32(e + end::DirectorySize), offset = Get32(e + end::DirectoryOffset);
    const uint8_t* record = nullptr;
    Zip64Trailer zip64 = FindZip64End(e, static_cast<u32>(std::min<uint64_t>(endAt, Zip64TrailerSize)), record);
    if (zip64 == Zip64Trailer::Unreadable) {
        *error = "ZIP64 archive: its ZIP64 end record does not lie right in front of its locator without extensible "
                 "data, or states a central directory of 4 GiB or more, which the stub does not read";
        return false;
    }
    if (zip64 == Zip64Trailer::Absent) {
        if (total == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
            *error = "ZIP64 archive: its end record leaves values to a ZIP64 end record, and none lies in front of it";
            return false;
        }
        *claim = {endAt, size, offset, total, disk != 0 || directoryDisk != 0 || onDisk != total};
        return true;
    }
    auto wide = [&](uint32_t field) { return Get32(record + field) | uint64_t{Get32(record + field + 4)} << 32; };
    uint64_t entries = wide(zip64end::EntriesTotal), wideOffset = wide(zip64end::DirectoryOffset);
    if (entries > UINT32_MAX || wideOffset > UINT32_MAX) {
        *error = "ZIP64 archive: its ZIP64 end record holds values beyond 32 bits, which the stub does not read";
        return false;
    }
    const uint8_t* locator = e - Zip64LocatorSize;
    uint32_t diskOf64 = Get32(record + zip64end::DiskNumber);
    uint32_t directoryDiskOf64 = Get32(record + zip64end::DirectoryDisk);
    claim->end = endAt - Zip64TrailerSize;
    claim->size = Get32(record + zip64end::DirectorySize);
    claim->offset = static_cast<uint32_t>(wideOffset);
    claim->entries = entries;
    claim->split = diskOf64 != 0 || directoryDiskOf64 != 0 || wide(zip64end::EntriesOnDisk) != entries ||
                   Get32(locator + Zip64LocatorField::EndDisk) != 0 ||
                   Get32(locator + Zip64LocatorField::DiskCount) > 1;
    auto defersOrAgrees = [](uint64_t field, uint64_t allOnes, uint64_t value) {
        return field == allOnes || field == value;
    };
    if (!defersOrAgrees(disk, 0xFFFF, diskOf64) || !defersOrAgrees(directoryDisk, 0xFFFF, directoryDiskOf64) ||
        !defersOrAgrees(onDisk, 0xFFFF, wide(zip64end::EntriesOnDisk)) || !defersOrAgrees(total, 0xFFFF, entries) ||
        !defersOrAgrees(size, 0xFFFFFFFF, claim->size) || !defersOrAgrees(offset, 0xFFFFFFFF, claim->offset)) {
        *error = "the end record and its ZIP64 end record disagree";
        return false;
    }
    return true;
}

bool ReadZip(ByteSpan bytes, ZipArchive* archive, std::string* error) {
    *archive = {};
    auto endAt = FindEndRecord(bytes);
    if (!endAt) {
        *error = "not a ZIP file (no end of central directory record)";
        return false;
    }
    const uint8_t* e = bytes.data() + *endAt;
    archive->endPosition = *endAt;
    archive->comment = Slice(bytes, *endAt + EndRecordSize, Get16(e + end::CommentLength));
    DirectoryClaim claim;
    if (!ReadEndRecords(bytes, *endAt, &claim, error)) return false;
    if (claim.split) {
        *error = "split (multi-volume) archive";
        return false;
    }
    uint32_t size = claim.size, offset = claim.offset;
    if (size > claim.end) {
        *error = "the central directory is larger than the bytes in front of the end record";
        return false;
    }
    // The directory ends where the end records begin; the difference to its
    // recorded offset is what every recorded offset is off by.
    archive->directoryPosition = claim.end - size;
    archive->shift = static_cast<int64_t>(archive->directoryPosition) - offset;
    archive->directorySize = size;

    uint64_t at = archive->directoryPosition, limit = claim.end;
    for (size_t i = 0; at < limit; ++i) {
        CentralEntry entry;
        entry.index = i;
        if (!ReadCentralEntry(bytes, &at, limit, &entry, error)) return false;
        int64_t local = entry.localOffset + archive->shift;
        if (local >= 0) entry.local = ReadLocalRecord(bytes, static_cast<uint64_t>(local));
        if (entry.local && (entry.flags & FlagDataDescriptor))
            entry.descriptor =
                ReadDescriptor(bytes, entry.local->dataPosition + entry.compressedSize, entry.local->zip64Sizes);
        archive->entries.push_back(std::move(entry));
    }
    if (archive->entries.size() != claim.entries) {
        *error = "the end record counts " + std::to_string(claim.entries) + " entries, the central directory holds " +
                 std::to_string(archive->entries.size());
        return false;
    }
    return true;
}

}  // namespace sfxtools
