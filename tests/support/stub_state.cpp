/*
 * Puts the stub's globals, buffers, file handles and CRC table into the state a test needs,
 * without the program's own start. The global names come from one macro list, expanded once to
 * clear them and once to name them, so both cover the same set. Work on a whole archive goes
 * between OpenArchiveFile and CloseArchiveFile, work on one entry between BeginEntry and EndEntry;
 * both pairs use ArchiveHandle, so they must not overlap.
 */
#include "stub_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_input.h"
#include "archive/central_lookup.h"
#include "archive/crc32.h"
#include "archive/extract.h"
#include "archive/known_folders.h"
#include "inflate/bit_input.h"
#include "inflate/block_decoder.h"
#include "inflate/inflate.h"
#include "inflate/output_window.h"
#include "platform/linux/fake.h"
#include "runtime/memory.h"
#include "startup/after_extraction.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"
#include "ui/main_dialog.h"

// Each subsystem header lists its own globals; a global missing here is found
// by the test that holds this list against the library's symbols.
#define STUB_GLOBALS(X)                                                                                   \
    PROGRAM_FLOW_GLOBALS(X) RUN_FIELD_GLOBALS(X) AFTER_EXTRACTION_GLOBALS(X) MAIN_DIALOG_GLOBALS(X)       \
    ARCHIVE_INPUT_GLOBALS(X) CRC32_GLOBALS(X) EXTRACT_GLOBALS(X) BIT_INPUT_GLOBALS(X)                     \
    OUTPUT_WINDOW_GLOBALS(X) BLOCK_DECODER_GLOBALS(X) KNOWN_FOLDERS_GLOBALS(X)                         \
    CENTRAL_LOOKUP_GLOBALS(X) INFLATE_GLOBALS(X)

void ResetStubGlobals() {
    // All are plain data whose start value is all zero bytes.
#define CLEAR(name) std::memset(static_cast<void*>(&name), 0, sizeof name);
    STUB_GLOBALS(CLEAR)
#undef CLEAR
    SetConfigFields("");
}

void StartStubProcess() {
    // Buffers go first, while the globals still point at them; zeroing the pointers before this
    // would lose the memory.
    ForgetCentralDirectory();
    DropDecoderBuffers();
    Release(NameBuffer);
    Release(CrcTable);
    ResetStubGlobals();
    fakewin::Reset();
}

const std::vector<std::string>& StubGlobalNames() {
#define NAME(name) #name,
    static const std::vector<std::string> names{STUB_GLOBALS(NAME)};
#undef NAME
    return names;
}

// Pads with blanks and cuts text longer than the field, adding no terminator: size 5 and "ab" give
// "ab" and three blanks.
static void Fill(char* field, size_t size, const std::string& text) {
    std::fill_n(field, size, ' ');
    std::copy_n(text.data(), std::min(size, text.size()), field);
}

void SetConfigFields(const std::string& runField, const std::string& infoText, const std::string& banner) {
    Fill(StubConfig.RunField, RunFieldSize, runField);
    Fill(StubConfig.InfoText, InfoTextSize, infoText);
    Fill(StubConfig.BannerText, BannerTextSize, banner);
    // The banner array has one byte beyond BannerTextSize, which holds the terminator.
    StubConfig.BannerText[BannerTextSize] = 0;
}

void StartCrcTable() {
    CrcTable = static_cast<u32*>(Allocate(CrcTableBytes));
    BuildCrcTable();
}

void EndCrcTable() {
    Release(CrcTable);
    // A later StartStubProcess releases CrcTable again, so the pointer must not go on naming freed
    // memory.
    CrcTable = nullptr;
}

static HANDLE OpenForReading(const char* windowsPath) {
    return CreateFileA(windowsPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool OpenArchiveFile(const char* windowsPath, int32_t offset) {
    ArchiveHandle = OpenForReading(windowsPath);
    if (ArchiveHandle == INVALID_HANDLE_VALUE) return false;
    StubFileSize = GetFileSize(ArchiveHandle, nullptr);
    ArchiveOffset = offset;
    return true;
}

void CloseArchiveFile() {
    CloseHandle(ArchiveHandle);
    ArchiveHandle = nullptr;
}

bool BeginEntry(const char* archivePath, const char* outputPath, int32_t compressedSize) {
    ArchiveHandle = OpenForReading(archivePath);
    OutputHandle = CreateFileA(outputPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CompressedLeft = compressedSize;
    // CRC-32 starts from all ones and is inverted at the end, so an entry with no data gives
    // 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
    RunningCrc = 0xFFFFFFFF;
    OutputWritten = 0;  // as WriteEntryData begins an entry
    EntryDamaged = false;
    return ArchiveHandle != INVALID_HANDLE_VALUE && OutputHandle != INVALID_HANDLE_VALUE;
}

uint32_t EndEntry() {
    CloseHandle(ArchiveHandle);
    CloseHandle(OutputHandle);
    return RunningCrc ^ 0xFFFFFFFF;
}

void FailOnUnexpectedExit() {
    fakewin::OnExit([](unsigned code) {
        std::fprintf(stderr, "\nThe process ended (ExitProcess %u) in the middle of a test.\n", code);
        std::fflush(stderr);
        // _exit skips atexit handlers and static destructors, and carries status 1 whatever code
        // the stub passed.
        _exit(1);
    });
}
