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
// Every global above, for code that must reset them all (the tests walk it).
#define ARCHIVE_INPUT_GLOBALS(X) X(ArchiveHandle) X(ArchiveOffset) X(SeekPosition) X(LocalHeader) X(CompressedLeft) X(OutputHandle)

void SeekArchive(i32 distance, DWORD origin);
bool ReadLocalHeader();
void CopyStoredEntry();
