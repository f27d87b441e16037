#include "archive/known_folders.h"

// Losing every folder when the table fills costs each its tests once more,
// nothing else.
static_assert((SlotCount & (SlotCount - 1)) == 0, "slots are picked by masking the hash");
static_assert(SlotsFilled < SlotCount, "a probe always meets an empty slot");
static_assert(PoolSize >= TextCapacity + 1 && PoolSize < 0xFFFF, "one text always fits; offsets fit a u16");

char Pool[PoolSize];
u32 PoolUsed;
u16 Slots[SlotCount];
u32 FoldersKept;

static u32 SlotOf(const Text& text) {
    u32 hash = 2166136261u;  // FNV-1a
    for (u16 i = 0; i < text.Length; ++i) hash = (hash ^ static_cast<u8>(text.Chars[i])) * 16777619u;
    return hash & (SlotCount - 1);
}

// The slot holding `text`, or the empty slot where it would go.
static u32 ProbeFor(const Text& text) {
    u32 i = SlotOf(text);
    while (Slots[i] && !TextEquals(text, Pool + Slots[i] - 1)) i = (i + 1) & (SlotCount - 1);
    return i;
}

void ForgetKnownFolders() {
    PoolUsed = 0;
    FoldersKept = 0;
    for (u16& slot : Slots) slot = 0;
}

void RememberFolder(const Text& folder) {
    if (folder.Length == 0) return;
    u32 slot = ProbeFor(folder);
    if (Slots[slot]) return;  // already known
    if (PoolSize - PoolUsed < folder.Length + 1u || FoldersKept == SlotsFilled) {
        ForgetKnownFolders();
        slot = ProbeFor(folder);
    }
    char* copy = Pool + PoolUsed;
    for (u16 i = 0; i <= folder.Length; ++i) copy[i] = folder.Chars[i];  // with the NUL
    Slots[slot] = static_cast<u16>(PoolUsed + 1);
    PoolUsed += folder.Length + 1u;
    ++FoldersKept;
}

bool IsKnownFolder(const Text& folder) { return folder.Length && Slots[ProbeFor(folder)]; }
