// Folders an extraction run has already found or made. Every existence test
// is a folder scan under Windows, and the entries of an archive keep coming
// back to the same few folders, so a file going into a remembered folder is
// created without testing again. A remembered folder may have been removed
// meanwhile by someone else: the caller checks in full whenever a create in
// it fails, so the outcome is the same as with every test made.
#pragma once
#include "runtime/text.h"

// Remembered texts lie one after another in the pool, each with its NUL; a
// slot holds a text's offset plus one (0: empty). A text sits in the first
// free slot from the one its hash picks (open addressing), so two folders
// whose hashes meet are both kept.
constexpr u32 SlotCount = 2048;                  // a power of two
constexpr u32 SlotsFilled = SlotCount * 3 / 4;   // most folders kept at once: probes stay short
constexpr u32 PoolSize = 48 * 1024;              // about 1500 folders of typical depth
extern char Pool[PoolSize];                      // the remembered folders' texts
extern u32 PoolUsed;                             // bytes of Pool in use
extern u16 Slots[SlotCount];                     // offset plus one of a text in Pool; 0: empty
extern u32 FoldersKept;                          // slots in use
// Every global above, for code that must reset them all (the tests walk it).
#define KNOWN_FOLDERS_GLOBALS(X) X(Pool) X(PoolUsed) X(Slots) X(FoldersKept)

// Forgets every folder; a full pool or table starts over the same way.
void ForgetKnownFolders();
// `folder` as the entry's full path spells it, without a trailing backslash.
void RememberFolder(const Text& folder);
bool IsKnownFolder(const Text& folder);
