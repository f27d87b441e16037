// The appended archive: the read cursor, the seek, the local file header and
// the copy of a stored entry.
#pragma once
#include "format/zip_records.h"
#include "platform/win.h"
#include "runtime/types.h"

extern HANDLE ArchiveHandle;          // the program's own file; its pointer is the read cursor
extern i32 ArchiveOffset;             // position of the first local header (31744)
extern u32 SeekPosition;              // result of the last seek, 0xFFFFFFFF after a failure
extern LocalHeaderRecord LocalHeader; // header of the current entry
extern i32 CompressedLeft;            // compressed bytes of the entry not yet read
extern HANDLE OutputHandle;           // file of the entry being written
extern bool ArchivePositionKnown;     // ArchivePosition holds: set by a seek, kept by every read
extern u32 ArchivePosition;           // where the archive's file pointer is
extern u32 OutputWritten;             // bytes that reached OutputHandle since WriteEntryData began it
extern bool EntryDamaged;             // the entry's file is wrong whatever its CRC: a write fell short, or its data is damaged
// Every global above, for code that must reset them all (the tests walk it).
#define ARCHIVE_INPUT_GLOBALS(X) \
    X(ArchiveHandle) X(ArchiveOffset) X(SeekPosition) X(LocalHeader) X(CompressedLeft) X(OutputHandle) \
    X(ArchivePositionKnown) X(ArchivePosition) X(OutputWritten) X(EntryDamaged)

// Moves the archive's file pointer. A seek to where the pointer already is
// makes no call: an entry's data and the next header usually follow at once.
void SeekArchive(i32 distance, DWORD origin);
// Reads at the archive's file pointer; the bytes read.
DWORD ReadArchive(void* to, DWORD want);
// Writes to OutputHandle; the bytes written, also added to OutputWritten. A
// write that fails or falls short sets EntryDamaged.
DWORD WriteOutput(const void* from, DWORD count);
// Reads the header at the cursor; true for a whole one with an accepted
// signature. An accepted signature in a read that fell short is no header.
bool ReadLocalHeader();
void CopyStoredEntry();
