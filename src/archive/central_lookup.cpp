#include "archive/central_lookup.h"

#include "archive/archive_input.h"
#include "runtime/memory.h"
#include "startup/program_flow.h"

DirectoryState CentralState;
u8* DirectoryBytes;
u32 DirectorySize;

namespace {

// Reads `count` bytes at `position` of the program file; false when fewer came.
bool ReadAt(u32 position, u8* to, u32 count) {
    SeekArchive(static_cast<i32>(position), FILE_BEGIN);
    DWORD got = ReadArchive(to, count);
    return SeekPosition == position && got == count;
}

// The end record is searched for within the archive's last bytes; the
// directory it points at is read whole.
void ReadCentralDirectory() {
    CentralState = DirectoryState::Missing;
    u32 start = static_cast<u32>(ArchiveOffset);
    if (StubFileSize <= start) return;
    u32 span = StubFileSize - start < EndSearchSpan ? StubFileSize - start : EndSearchSpan;
    u8* tail = static_cast<u8*>(Allocate(span));
    u32 tailPosition = StubFileSize - span;
    i32 end = ReadAt(tailPosition, tail, span) ? FindEndRecord(tail, span) : -1;
    u32 position = 0;
    bool located = end >= 0 && LocateCentralDirectory(tail + end, tailPosition + static_cast<u32>(end), start,
                                                      position, DirectorySize);
    Release(tail);
    if (!located) return;
    DirectoryBytes = static_cast<u8*>(Allocate(DirectorySize + 1));
    if (ReadAt(position, DirectoryBytes, DirectorySize)) {
        CentralState = DirectoryState::Held;
        return;
    }
    Release(DirectoryBytes);
    DirectoryBytes = nullptr;
}

}  // namespace

bool LookUpCentralEntry(u32 header, const char* name, u16 nameLength, EntryFacts& facts) {
    if (CentralState == DirectoryState::NotSought) ReadCentralDirectory();
    return CentralState == DirectoryState::Held &&
           FindCentralEntry(DirectoryBytes, DirectorySize, header, static_cast<u32>(ArchiveOffset),
                            reinterpret_cast<const u8*>(name), nameLength, facts);
}

void ForgetCentralDirectory() {
    if (DirectoryBytes) Release(DirectoryBytes);
    DirectoryBytes = nullptr;
    DirectorySize = 0;
    CentralState = DirectoryState::NotSought;
}
