#include "archive/archive_input.h"

#include "archive/crc32.h"
#include "inflate/bit_input.h"
#include "runtime/memory.h"

HANDLE ArchiveHandle;
i32 ArchiveOffset;
u32 SeekPosition;
LocalHeaderRecord LocalHeader;
i32 CompressedLeft;
HANDLE OutputHandle;
bool ArchivePositionKnown;
u32 ArchivePosition;
u32 OutputWritten;
bool EntryDamaged;

// The stored copy moves at most this much per read and write.
constexpr i32 StoredChunkSize = 32768;
static_assert(StoredChunkSize <= InputChunkSize, "the decoder's input buffer holds a chunk");

void SeekArchive(i32 distance, DWORD origin) {
    if (origin == FILE_BEGIN && distance >= 0 && ArchivePositionKnown && static_cast<u32>(distance) == ArchivePosition) {
        SeekPosition = ArchivePosition;
        return;
    }
    SeekPosition = SetFilePointer(ArchiveHandle, distance, nullptr, origin);
    ArchivePositionKnown = SeekPosition != 0xFFFFFFFF;
    ArchivePosition = SeekPosition;
}

DWORD ReadArchive(void* to, DWORD want) {
    DWORD got = 0;
    ReadFile(ArchiveHandle, to, want, &got, nullptr);
    ArchivePosition += got;
    return got;
}

DWORD WriteOutput(const void* from, DWORD count) {
    DWORD written = 0;
    // Fewer bytes than asked, or a failure, and the file is not what the
    // entry holds, whatever its CRC says.
    if (!WriteFile(OutputHandle, from, count, &written, nullptr) || written != count) EntryDamaged = true;
    OutputWritten += written;
    return written;
}

bool ReadLocalHeader() {
    // A read that brings nothing must not leave an old signature behind.
    LocalHeader.Signature = 0;
    // A read that brings the signature and less than the rest is refused too:
    // the fields it did not bring would be the last header's.
    DWORD got = ReadArchive(&LocalHeader, sizeof LocalHeader);
    u32 signature = LocalHeader.Signature;
    if ((signature == LocalHeaderSignature || signature == LocalHeaderSignatureAlt) && got == sizeof LocalHeader) {
        CompressedLeft = static_cast<i32>(LocalHeader.CompressedSize);
        return true;
    }
    CompressedLeft = 0;
    return false;
}

void CopyStoredEntry() {
    if (CompressedLeft <= 0) return;
    i32 chunk = CompressedLeft < StoredChunkSize ? CompressedLeft : StoredChunkSize;
    // The decoder's input buffer serves while it is held for the run.
    bool own = InputBuffer == nullptr;
    u8* buffer = own ? static_cast<u8*>(Allocate(static_cast<u32>(chunk) + 2)) : InputBuffer;
    while (CompressedLeft > 0) {
        DWORD want = static_cast<DWORD>(CompressedLeft < StoredChunkSize ? CompressedLeft : StoredChunkSize);
        DWORD got = ReadArchive(buffer, want);
        // An archive that ends early brings nothing: stop rather than spin.
        if (got == 0) break;
        CompressedLeft -= static_cast<i32>(got);
        DWORD written = WriteOutput(buffer, got);
        CrcUpdateBuffer(buffer, static_cast<i32>(written), RunningCrc);
    }
    if (own) Release(buffer);
}
