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

// A search through a central directory of `size` bytes that never holds it
// whole: `view` gives `need` bytes of it from offset `at` (never more than the
// fixed header and the sought name's length, nor past the directory's end),
// or null when they cannot be read.
// Central headers almost always follow the local order, so each search starts
// where the last match ended and wraps to the start only when the rest has
// no match: n entries cost n header reads, not n*n/2.
struct CentralSearch {
    u32 size;
    u32 resume;  // offset of the header after the last match
    const u8* (*view)(void* context, u32 at, u32 need);
    void* context;
};

// Looks for the header of the entry whose local header lies at `header` in
// the file and has the name `name`. Its recorded offset may count from the
// archive's first byte (`archiveStart`) or from the file's; the names must be
// the same bytes. A header that is damaged or cut short ends each pass as the
// directory's end does. Fills `facts`.
bool FindCentralEntry(CentralSearch& search, u32 header, u32 archiveStart, const u8* name, u16 nameLength,
                      EntryFacts& facts);
