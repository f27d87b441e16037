// The central directory as the extraction reads it: only for entries whose
// local header leaves the sizes to a descriptor, found once per run when the
// first such entry needs it, and held until the run ends.
#pragma once
#include "format/central_directory.h"

// Looks up the central header of the entry whose local header lies at
// `header` and whose name is the first `nameLength` bytes of `name`. Moves
// the archive's cursor: the caller seeks afterwards.
bool LookUpCentralEntry(u32 header, const char* name, u16 nameLength, EntryFacts& facts);
// Releases what the lookups read; the next run searches afresh.
void ForgetCentralDirectory();
