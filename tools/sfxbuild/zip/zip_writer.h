// Writes ZIP archives in the one shape the stub reads best: every local
// header carries its CRC and sizes (no data descriptors), entries follow one
// another without gaps from the archive's first byte, the central directory
// and the end record come last, and every offset counts from the first byte
// of the program file, stub included, as in any ZIP with a program in front:
// other ZIP tools then read the program as it is. The stub does not care; it
// walks the local headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sfxbuild/files/program_file.h"

namespace sfxtools {

struct EntryRecord {
    uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0, modTime = 0, modDate = 0;
    uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    std::string name, localExtra, centralExtra, comment;
    uint32_t localOffset = 0;  // from the program's first byte; set by the writer
};

std::string LocalHeaderBytes(const EntryRecord& entry);
std::string CentralHeaderBytes(const EntryRecord& entry);
std::string EndRecordBytes(size_t entryCount, uint32_t directorySize, uint32_t directoryOffset,
                           const std::string& comment);

// Appends an archive to a program file; the archive begins at the file's
// position when the writer is made. Offsets count from the file's first byte.
class ZipWriter {
public:
    explicit ZipWriter(ProgramFile& file) : file_(file), base_(file.Position()) {}

    // Writes the local header of `entry` (its sizes may still be provisional)
    // and remembers the entry for the central directory.
    bool BeginEntry(EntryRecord entry, std::string* error);
    // Rewrites the local header of the entry begun last, with final fields.
    bool FinishEntry(const EntryRecord& entry, std::string* error);
    // The position in the file of the data of the entry begun last.
    uint64_t DataPosition() const;
    // Records in every central entry the code page the names are in
    // (code_page_record.h).
    void RecordCodePage(int codePage) { codePage_ = codePage; }
    // Writes the central directory and the end record.
    bool Finish(const std::string& comment, std::string* error);
    uint64_t ArchiveSize() const { return file_.Position() - base_; }

private:
    ProgramFile& file_;
    uint64_t base_;  // file position of the archive's first byte
    std::vector<EntryRecord> entries_;
    int codePage_ = 0;  // 0: none recorded
};

}  // namespace sfxtools
