// The central directory as the extraction reads it: only for entries whose
// local header leaves the sizes to a descriptor, found once per run when the
// first such entry needs it, and held until the run ends.
#pragma once
#include "format/central_directory.h"

enum class DirectoryState : u8 { NotSought, Missing, Held };
extern DirectoryState CentralState;  // what this run knows of the central directory
extern u8* DirectoryBytes;    // the whole central directory, while CentralState is Held
extern u32 DirectorySize;     // bytes in DirectoryBytes
// Every global above, for code that must reset them all (the tests walk it).
#define CENTRAL_LOOKUP_GLOBALS(X) X(CentralState) X(DirectoryBytes) X(DirectorySize)

// Looks up the central header of the entry whose local header lies at
// `header` and whose name is the first `nameLength` bytes of `name`. Moves
// the archive's cursor: the caller seeks afterwards.
bool LookUpCentralEntry(u32 header, const char* name, u16 nameLength, EntryFacts& facts);
// Releases what the lookups read; the next run searches afresh.
void ForgetCentralDirectory();
