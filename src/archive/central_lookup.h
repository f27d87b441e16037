// The central directory as the extraction reads it: only for entries whose
// local header leaves the sizes to a descriptor, found once per run when the
// first such entry needs it, and read a piece at a time, whatever size the
// end record claims for it.
#pragma once
#include "format/central_directory.h"

enum class DirectoryState : u8 { NotSought, Missing, Found };
extern DirectoryState CentralState;   // what this run knows of the central directory
extern CentralSearch DirectorySearch; // the search through it, while CentralState is Found
extern u32 DirectoryPosition;         // where the directory begins in the file
extern u8* DirectoryPiece;            // TailSpan bytes: the file's tail, then the piece last read
extern u32 PieceAt;                   // offset in the directory of the piece's first byte
extern u32 PieceLength;               // bytes of the directory the piece holds
// Every global above, for code that must reset them all (the tests walk it).
#define CENTRAL_LOOKUP_GLOBALS(X) \
    X(CentralState) X(DirectorySearch) X(DirectoryPosition) X(DirectoryPiece) X(PieceAt) X(PieceLength)

// Looks up the central header of the entry whose local header lies at
// `header` and whose name is the first `nameLength` bytes of `name` (at most
// EntryNameLimit). Moves the archive's cursor: the caller seeks afterwards.
bool LookUpCentralEntry(u32 header, const char* name, u16 nameLength, EntryFacts& facts);
// Releases what the lookups read; the next run searches afresh.
void ForgetCentralDirectory();
