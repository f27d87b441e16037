// Finding an entry's central header: the end record searched for back from
// the end of the file, the ZIP64 end record in front of it, the directory
// they point at, and the header that names a given local header. Pure
// functions over bytes the caller read.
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

// A writer that needs 64-bit values, or just chooses them (Info-ZIP zip on a
// pipe; Go's archive/zip from 65535 entries on, with the end record's fields
// all 0xFFFF(FFFF)), puts a ZIP64 end record and its locator right in front
// of the end record.
constexpr u32 Zip64TrailerSize = Zip64EndSize + Zip64LocatorSize;
enum class Zip64Trailer : u8 {
    Absent,      // no locator in front of the end record
    Readable,    // the record lies right in front of its locator, with no extensible data, and states
                 // a directory size below 4 GiB
    Unreadable,  // anything else: where its directory lies is not known
};
// Whether the end record at `end`, with `before` bytes of the file in memory
// in front of it, defers to a ZIP64 end record; `record` points at a
// Readable one. Like the directory, the record is found by where it lies,
// not by the offset its locator records. (Inline: in the stub, its one
// caller's code then costs less than the call.)
inline Zip64Trailer FindZip64End(const u8* end, u32 before, const u8*& record) {
    if (before < Zip64LocatorSize || Read32(end - Zip64LocatorSize) != Zip64LocatorSignature)
        return Zip64Trailer::Absent;
    if (before < Zip64TrailerSize) return Zip64Trailer::Unreadable;
    record = end - Zip64TrailerSize;
    // The record's own size counts what follows its size field: 44 without extensible data.
    u32 highHalves = Read32(record + Zip64EndField::RecordSize + 4) | Read32(record + Zip64EndField::DirectorySize + 4);
    bool readable = Read32(record) == Zip64EndSignature &&
                    Read32(record + Zip64EndField::RecordSize) == Zip64EndSize - 12 && highHalves == 0;
    return readable ? Zip64Trailer::Readable : Zip64Trailer::Unreadable;
}

// The bytes at the file's end that locating the directory reads: the end
// record's span, and room in front of it for the ZIP64 records.
constexpr u32 TailSpan = Zip64TrailerSize + EndSearchSpan;

// Where the central directory lies in the file: `tail` holds the file's
// `length` bytes from `tailPosition` to its end (TailSpan of them, or all
// from `archiveStart` on when the archive is shorter). The end record is the
// one FindEndRecord finds in the last EndSearchSpan bytes; the directory lies
// right in front of it, or of its ZIP64 end record, whatever offset they
// record (programs made by appending do not shift it), and is as long as the
// ZIP64 record, or else the end record, says. False without an end record,
// with an Unreadable ZIP64 one, for a directory that would begin before
// `archiveStart`, and for an end record at or past ProgramSizeLimit: the stub
// seeks with signed 32-bit distances, so every read it makes of the directory
// and the records behind it must begin below that.
bool LocateCentralDirectory(const u8* tail, u32 length, u32 tailPosition, u32 archiveStart, u32& position,
                            u32& size);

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
