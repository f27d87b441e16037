// Finding an entry's central header: the end record searched for back from
// the end of the file, the directory it points at, and the header that names
// a given local header. Pure functions over bytes the caller read.
#pragma once
#include "format/zip_records.h"

// CRC and sizes of an entry, as a record states them or as its data turned out.
struct EntryFacts {
    u32 Crc;
    u32 CompressedSize;
    u32 Size;
};

// The end record lies within this many bytes of the end of the file: its
// comment is the only thing that may follow it.
constexpr u32 EndSearchSpan = EndRecordSize + MaxCommentSize;

// Index in `tail` (the last `length` bytes of the file) of the end record
// nearest the end whose comment fits before the end; -1 when there is none.
i32 FindEndRecord(const u8* tail, u32 length);

// Where the central directory lies in the file, given the end record's bytes
// and its position: right in front of the end record, whatever offset it
// records (programs made by appending do not shift it). False when it would
// begin before `archiveStart`.
bool LocateCentralDirectory(const u8* endRecord, u32 endPosition, u32 archiveStart, u32& position, u32& size);

// Looks in the central directory (`size` bytes) for the header of the entry
// whose local header lies at `header` in the file and has the name `name`.
// Its recorded offset may count from the archive's first byte (`archiveStart`)
// or from the file's; the names must be the same bytes. Fills `facts`.
bool FindCentralEntry(const u8* directory, u32 size, u32 header, u32 archiveStart, const u8* name, u16 nameLength,
                      EntryFacts& facts);
