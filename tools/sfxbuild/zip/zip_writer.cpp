/*
 * Serialises ZIP headers from entry records and appends them to a program file. BeginEntry writes
 * a local header, the caller then writes that entry's data to the same file, and FinishEntry can
 * overwrite the header once the CRC and sizes are known. Finish turns the remembered records into
 * the central directory and the end record. Offsets come from the file's position, so entries go
 * in one after another and Finish comes last.
 */
#include "sfxbuild/zip/zip_writer.h"

#include "common/zip/code_page_record.h"
#include "common/zip/zip_format.h"

namespace sfxtools {

using namespace zip;

// The length depends on the name and local extra alone, not on the CRC or sizes, which lets
// FinishEntry put a second header exactly over the first. Name and extra must each stay within
// 65535 bytes to fit their 16-bit length fields.
std::string LocalHeaderBytes(const EntryRecord& e) {
    std::string bytes(LocalHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    Put32(p + local::Signature, LocalSignature);
    Put16(p + local::VersionNeeded, e.versionNeeded);
    Put16(p + local::Flags, e.flags);
    Put16(p + local::Method, e.method);
    Put16(p + local::ModTime, e.modTime);
    Put16(p + local::ModDate, e.modDate);
    Put32(p + local::Crc32, e.crc32);
    Put32(p + local::CompressedSize, e.compressedSize);
    Put32(p + local::UncompressedSize, e.uncompressedSize);
    Put16(p + local::NameLength, static_cast<uint16_t>(e.name.size()));
    Put16(p + local::ExtraLength, static_cast<uint16_t>(e.localExtra.size()));
    return bytes + e.name + e.localExtra;
}

std::string CentralHeaderBytes(const EntryRecord& e) {
    // The disk start is not set below and stays zero from this fill, as the archive is in one
    // piece.
    std::string bytes(CentralHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    Put32(p + central::Signature, CentralSignature);
    Put16(p + central::VersionMadeBy, e.versionMadeBy);
    Put16(p + central::VersionNeeded, e.versionNeeded);
    Put16(p + central::Flags, e.flags);
    Put16(p + central::Method, e.method);
    Put16(p + central::ModTime, e.modTime);
    Put16(p + central::ModDate, e.modDate);
    Put32(p + central::Crc32, e.crc32);
    Put32(p + central::CompressedSize, e.compressedSize);
    Put32(p + central::UncompressedSize, e.uncompressedSize);
    Put16(p + central::NameLength, static_cast<uint16_t>(e.name.size()));
    Put16(p + central::ExtraLength, static_cast<uint16_t>(e.centralExtra.size()));
    Put16(p + central::CommentLength, static_cast<uint16_t>(e.comment.size()));
    Put16(p + central::InternalAttributes, e.internalAttributes);
    Put32(p + central::ExternalAttributes, e.externalAttributes);
    Put32(p + central::LocalOffset, e.localOffset);
    return bytes + e.name + e.centralExtra + e.comment;
}

std::string EndRecordBytes(size_t entryCount, uint32_t directorySize, uint32_t directoryOffset,
                           const std::string& comment) {
    std::string bytes(EndRecordSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    Put32(p + end::Signature, EndSignature);
    Put16(p + end::EntriesOnDisk, static_cast<uint16_t>(entryCount));
    Put16(p + end::EntriesTotal, static_cast<uint16_t>(entryCount));
    Put32(p + end::DirectorySize, directorySize);
    Put32(p + end::DirectoryOffset, directoryOffset);
    Put16(p + end::CommentLength, static_cast<uint16_t>(comment.size()));
    return bytes + comment;
}

bool ZipWriter::BeginEntry(EntryRecord entry, std::string* error) {
    // Checked before anything is written, so a refusal leaves the file as it was.
    if (entries_.size() >= MaxEntriesWithoutZip64) {
        *error = "more than 65534 entries need a ZIP64 end record, which sfxbuild does not write";
        return false;
    }
    entry.localOffset = static_cast<uint32_t>(file_.Position());
    if (!file_.Write(LocalHeaderBytes(entry), error)) return false;
    // Remembered only once the header is written, so a failed write adds nothing to the central
    // directory.
    entries_.push_back(std::move(entry));
    return true;
}

// Needs an entry already begun. With a local offset of 1000, a 5-byte name and no extra, the data
// starts at 1000 + 30 + 5 = 1035.
uint64_t ZipWriter::DataPosition() const {
    const EntryRecord& e = entries_.back();
    return e.localOffset + LocalHeaderSize + e.name.size() + e.localExtra.size();
}

// The name and local extra must keep the lengths given to BeginEntry; a longer header would run
// over the data behind it.
bool ZipWriter::FinishEntry(const EntryRecord& entry, std::string* error) {
    EntryRecord& last = entries_.back();
    // BeginEntry set the offset on its own copy, so the caller's record may not hold it; it is
    // saved across the assignment.
    uint32_t offset = last.localOffset;
    last = entry;
    last.localOffset = offset;
    std::string header = LocalHeaderBytes(last);
    return file_.WriteAt(offset, header.data(), header.size(), error);
}

bool ZipWriter::Finish(const std::string& comment, std::string* error) {
    auto directoryOffset = static_cast<uint32_t>(file_.Position());
    for (EntryRecord& e : entries_) {
        // Only the central extra changes; the local headers are already in the file.
        if (codePage_) e.centralExtra = WithCodePageRecord(e.centralExtra, codePage_);
        if (!file_.Write(CentralHeaderBytes(e), error)) return false;
    }
    auto directorySize = static_cast<uint32_t>(file_.Position() - directoryOffset);
    return file_.Write(EndRecordBytes(entries_.size(), directorySize, directoryOffset, comment), error);
}

}  // namespace sfxtools
