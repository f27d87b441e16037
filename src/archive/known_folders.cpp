#include "archive/known_folders.h"

// A new folder whose slot is taken replaces the one there; a full pool starts
// over. Losing a folder costs its tests once more, nothing else.
static_assert((SlotCount & (SlotCount - 1)) == 0, "slots are picked by masking the hash");
static_assert(PoolSize >= TextCapacity + 1 && PoolSize < 0xFFFF, "one text always fits; offsets fit a u16");

char Pool[PoolSize];
u32 PoolUsed;
u16 Slots[SlotCount];

static u32 SlotOf(const Text& text) {
    u32 hash = 2166136261u;  // FNV-1a
    for (u16 i = 0; i < text.Length; ++i) hash = (hash ^ static_cast<u8>(text.Chars[i])) * 16777619u;
    return hash & (SlotCount - 1);
}

void ForgetKnownFolders() {
    PoolUsed = 0;
    for (u16& slot : Slots) slot = 0;
}

void RememberFolder(const Text& folder) {
    if (folder.Length == 0 || IsKnownFolder(folder)) return;
    if (PoolSize - PoolUsed < folder.Length + 1u) ForgetKnownFolders();
    char* copy = Pool + PoolUsed;
    for (u16 i = 0; i <= folder.Length; ++i) copy[i] = folder.Chars[i];  // with the NUL
    Slots[SlotOf(folder)] = static_cast<u16>(PoolUsed + 1);
    PoolUsed += folder.Length + 1u;
}

bool IsKnownFolder(const Text& folder) {
    u16 slot = Slots[SlotOf(folder)];
    return slot && folder.Length && TextEquals(folder, Pool + slot - 1);
}
