#include "archive/central_lookup.h"

#include "archive/archive_input.h"
#include "format/entry_names.h"
#include "runtime/memory.h"
#include "startup/program_flow.h"

DirectoryState CentralState;
CentralSearch DirectorySearch;
u32 DirectoryPosition;
u8* DirectoryPiece;
u32 PieceAt;
u32 PieceLength;

namespace {

// The piece holds the file's tail, and so any fixed header with the longest
// name a lookup compares.
static_assert(CentralHeaderSize + EntryNameLimit <= TailSpan, "a header and its name fit a piece");

// Reads `count` bytes at `position` of the program file; false when fewer came.
bool ReadAt(u32 position, u8* to, u32 count) {
    SeekArchive(static_cast<i32>(position), FILE_BEGIN);
    DWORD got = ReadArchive(to, count);
    return SeekPosition == position && got == count;
}

// `need` bytes of the directory from `at`, from the piece in hand or a new
// piece read from `at` on. The search never asks past the directory's end.
const u8* ViewDirectory(void*, u32 at, u32 need) {
    if (at - PieceAt <= PieceLength && need <= PieceLength - (at - PieceAt)) return DirectoryPiece + (at - PieceAt);
    u32 left = DirectorySearch.size - at;
    PieceAt = at;
    PieceLength = left < TailSpan ? left : TailSpan;
    if (ReadAt(DirectoryPosition + at, DirectoryPiece, PieceLength)) return DirectoryPiece;
    PieceLength = 0;
    return nullptr;
}

// The end record is searched for within the archive's last bytes; the
// directory it points at is only located, never read whole: its size is the
// record's claim, and a hostile one may be far beyond what memory holds.
void FindCentralDirectory() {
    CentralState = DirectoryState::Missing;
    u32 start = static_cast<u32>(ArchiveOffset);
    if (StubFileSize <= start) return;
    u32 span = StubFileSize - start < TailSpan ? StubFileSize - start : TailSpan;
    DirectoryPiece = static_cast<u8*>(Allocate(TailSpan));
    u32 tailPosition = StubFileSize - span;
    DirectorySearch = {0, 0, ViewDirectory, nullptr};
    PieceLength = 0;  // the piece holds the tail, no part of the directory yet
    if (ReadAt(tailPosition, DirectoryPiece, span) &&
        LocateCentralDirectory(DirectoryPiece, span, tailPosition, start, DirectoryPosition, DirectorySearch.size))
        CentralState = DirectoryState::Found;
}

}  // namespace

bool LookUpCentralEntry(u32 header, const char* name, u16 nameLength, EntryFacts& facts) {
    if (CentralState == DirectoryState::NotSought) FindCentralDirectory();
    return CentralState == DirectoryState::Found &&
           FindCentralEntry(DirectorySearch, header, static_cast<u32>(ArchiveOffset),
                            reinterpret_cast<const u8*>(name), nameLength, facts);
}

void ForgetCentralDirectory() {
    Release(DirectoryPiece);
    DirectoryPiece = nullptr;
    CentralState = DirectoryState::NotSought;
}
