// How the walk over the local headers judges one entry: whether its header
// knows where the data ends, which data descriptor follows the data, and
// whether what was written agrees with every record of the entry. Shared by
// the stub's extraction and the tools that predict it.
#pragma once
#include "format/central_directory.h"

// Messages of the walk that the tools predicting it must give alike.
// (Pointers, not arrays: an array this long would be padded to 32 bytes in the stub.)
inline constexpr const char* CutHeaderText = "Damaged archive: a file header is cut short.";
inline constexpr const char* NotWrittenText = "Cannot Write, Disk Full?";  // an entry's file cannot be created
inline constexpr const char* FolderNotMadeText = "Cannot create directory, Disk write protected?";  // ends the run

// Flag bit 3 with a compressed size of 0: the header leaves the sizes to a
// descriptor behind the data, so only the central directory, or the end of a
// Deflate stream, tells where the data ends.
bool SizesAfterData(const LocalHeaderRecord& header);

// Whether, with SizesAfterData and no central entry, the data's end can be
// found: only Deflate data ends itself, and only when it is not encrypted
// (the stream lies inside ciphertext that is never deciphered, so its end is
// nowhere to be read). Everything else is refused.
inline bool DataEndsItself(const LocalHeaderRecord& header) {
    return header.Method == MethodDeflate && !(header.Flags & FlagEncrypted);
}

// Longest data descriptor: signature, CRC and two 8-byte sizes.
constexpr u32 MaxDescriptorSize = 24;

// Length of the data descriptor at `bytes` (`available` of them read) that
// states exactly `facts`, with or without its signature, its sizes 8 bytes
// wide or 4 as `wideSizes` says; 0 when none does.
u32 DescriptorStating(const u8* bytes, u32 available, const EntryFacts& facts, bool wideSizes);

// A size field of 0xFFFFFFFF in a local header defers to the ZIP64 extra
// field (id 1), whose 8-byte fields follow in this order, each present only
// where its header field defers: size, then compressed size.
constexpr u32 Zip64Marker = 0xFFFFFFFF;
constexpr u16 Zip64ExtraId = 0x0001;
inline bool DefersToZip64(const LocalHeaderRecord& header) {
    return header.CompressedSize == Zip64Marker || header.UncompressedSize == Zip64Marker;
}
inline constexpr const char* Zip64RefusedText = "Unsupported archive: ZIP64 sizes missing or of 2 GiB or more";
// Puts the sizes a deferring `header` left to the ZIP64 field of its extra
// field (`extra`, `length` bytes) into it. False, leaving it unusable, when
// there is no such field, it lacks a deferred size, or a size is 2 GiB or
// more (the stub reaches nothing past that).
bool TakeZip64Sizes(LocalHeaderRecord& header, const u8* extra, u32 length);

// The verdict on an entry whose data gave `actual` (CRC and size of what was
// written, compressed bytes its data took). Without flag bit 3 the header's
// CRC and size decide. With it, the descriptor at `descriptor` must state
// `actual`, as must the central directory's facts (`central`, when it was
// looked up) and every field of the header that is not left 0; its sizes are
// 8 bytes wide when `wideSizes` (the header deferred to a ZIP64 field).
// `descriptorLength` receives how far the next header lies behind the data.
bool EntryIntact(const LocalHeaderRecord& header, const EntryFacts* central, const u8* descriptor, u32 available,
                 const EntryFacts& actual, bool wideSizes, u32& descriptorLength);
