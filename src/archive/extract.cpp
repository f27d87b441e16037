#include "archive/extract.h"

#include "archive/archive_input.h"
#include "archive/central_lookup.h"
#include "archive/crc32.h"
#include "archive/folders.h"
#include "archive/known_folders.h"
#include "format/entry_names.h"
#include "format/entry_verdict.h"
#include "format/program_layout.h"
#include "inflate/bit_input.h"
#include "inflate/inflate.h"
#include "runtime/memory.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"
#include "ui/progress.h"
#include "ui/resources/control_ids.h"

bool AbortRequested;
bool NamesHaveFolders;
char* NameBuffer;  // NameBufferSize bytes
bool CrcFailed;
DWORD ProgressDrawnAt;
bool ProgressDrawn;
bool ProgressOwed;
u32 OwedHeader;
Text OwedPath;

namespace {

// Seeks take a signed 32-bit distance: nothing at or past 2 GiB is reachable.
constexpr u64 SeekLimit = ProgramSizeLimit - 1;

// Longest entry name taken; longer ones are refused, never cut.
constexpr u16 NameBufferSize = EntryNameLimit;
static_assert(DestDirSize + NameBufferSize < TextCapacity, "a full path always fits a Text");

// Where the progress display sits in the dialog's client area.
constexpr int ProgressLeft = 10, ProgressTop = 87, ProgressWidth = 255;

// How one entry leaves the walk.
enum class EntryEnd : u8 { Next, Leave };  // Leave: the run ends with no result text

// Where the entry's data ends, as far as the walk knows before reading it.
struct DataSpan {
    u32 length;          // compressed bytes the data takes (all that is left of the file for StreamEnd)
    bool streamEnd;      // Deflate data that only its final block ends
    bool central;        // `facts` came from the central directory
    bool wideSizes;      // the header deferred its sizes to a ZIP64 field: so does the descriptor
    EntryFacts facts;
};

void ShowError(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

void ShowErrorAbout(const char* complaint, const Text& subject, const char* caption) {
    Text text = TextOfC(complaint);
    TextAppend(text, subject);
    ShowError(text.Chars, caption);
}

void EnableStartAndAbout(HWND dialog, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, IDC_START), enable);
    EnableWindow(GetDlgItem(dialog, IDC_ABOUT), enable);
}

// Reads the entry name at the cursor. False, after its message, for a name
// that is cut short, empty, too long for the buffer, or would land outside
// DestDir or on a device.
bool ReadEntryName(Text& name) {
    u16 length = LocalHeader.NameLength;
    bool tooLong = length > NameBufferSize;
    DWORD want = tooLong ? NameBufferSize : length;
    DWORD read = ReadArchive(NameBuffer, want);
    name = TextFromBuffer(NameBuffer, static_cast<u16>(read));
    if (tooLong) {
        ShowErrorAbout("File name too long: ", name, "Archive error..");
        return false;
    }
    // Never a file under part of its name.
    if (read != want) {
        ShowError("Damaged archive: an entry name is cut short.", "Archive error..");
        return false;
    }
    NameVerdict verdict = JudgeEntryName(NameBuffer, read);
    if (verdict == NameVerdict::Safe) return true;
    if (verdict == NameVerdict::Empty)
        ShowError("Error retreiving filename.", "Archive error..");
    else
        ShowErrorAbout(UnsafeNameText, name, NameVerdictReason(verdict));  // the reason is the caption
    return false;
}

// Sizes a header defers to its ZIP64 field are read from there into
// LocalHeader; the cursor moves from the end of the name to the data. False,
// after its message, when they are missing or reach 2 GiB. The decoder's
// input buffer, held for the run, takes the extra field (a field longer than
// it is refused): nothing is decoded before the data.
bool TakeDeferredSizes() {
    u16 length = LocalHeader.ExtraLength;
    bool taken = length <= InputChunkSize && ReadArchive(InputBuffer, length) == length &&
                 TakeZip64Sizes(LocalHeader, InputBuffer, length);
    if (!taken) ShowError(Zip64RefusedText, "Unable to extract...");
    return taken;
}

void NoteFolders(const Text& name) {
    for (u16 i = 0; i < name.Length; ++i)
        if (name.Chars[i] == '\\' || name.Chars[i] == '/') NamesHaveFolders = true;
}

// Where the data of the entry whose header lies at `header` ends. A header
// that leaves its sizes to a descriptor costs a central directory lookup;
// without one, Deflate data ends with its final block, while the end of
// stored or encrypted data cannot be known and is never guessed.
bool FindDataSpan(u32 header, u64 data, DataSpan& span) {
    span = {LocalHeader.CompressedSize, false, false, false, {}};
    if (!SizesAfterData(LocalHeader)) return true;
    span.central = LookUpCentralEntry(header, NameBuffer, LocalHeader.NameLength, span.facts);
    if (span.central) {
        span.length = span.facts.CompressedSize;
        return true;
    }
    if (DataEndsItself(LocalHeader)) {
        u64 rest = data < StubFileSize ? StubFileSize - data : 0;
        span.length = static_cast<u32>(rest < SeekLimit ? rest : SeekLimit);
        span.streamEnd = true;
        return true;
    }
    ShowError("Unsupported archive: sizes are stored after the data", "Unable to extract...");
    return false;
}

// DestDir, given its trailing backslash in place, followed by the name, with
// every '/' turned into '\'.
Text FullPathOf(const Text& name) {
    AppendBackslash(DestDir);
    Text full = TextFromCText(DestDir);
    TextAppend(full, name);
    SlashesToBackslashes(full.Chars);
    return full;
}

// Makes sure the folder of the full path exists (for a folder entry, the
// folder itself). False after "Error Changing Dir".
bool PrepareFolder(Text& full) {
    if (PathExists(full.Chars)) return true;
    Text folder = FolderOfPath(full);
    if (CreateFolders(folder) && PathExists(folder.Chars)) {
        RememberFolder(folder);
        return true;
    }
    ShowError(folder.Chars, "Error Changing Dir");
    return false;
}

// A file whose folder this run has already found needs no tests before its
// create (a folder entry always gets them: nothing is created after them).
bool FolderKnown(const Text& full) { return !TextEndsWith(full, '\\') && IsKnownFolder(FolderOfPath(full)); }

// A file that does not exist yet is made with CREATE_NEW; only when that
// fails (a file of that name is there, or anything else) is it created
// with CREATE_ALWAYS, whose outcome then stands. The result is the same, but
// CREATE_ALWAYS truncates even a brand-new file where Wine runs it, and on
// ext4 closing a truncated file starts writing it out at once: a disk
// request per entry, which dominated the closing of small files.
bool OpenOutput(const Text& full) {
    static const DWORD dispositions[] = {CREATE_NEW, CREATE_ALWAYS};
    for (DWORD disposition : dispositions) {
        OutputHandle = CreateFileA(full.Chars, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (OutputHandle != INVALID_HANDLE_VALUE) return true;
    }
    return false;
}

// Creates the entry's file. When its folder's tests were skipped and the
// create fails, the folder may have gone meanwhile: then the tests are made
// (and the folder made again) as for any entry, and the create is tried once
// more. A folder still there would have passed them: the failure stands.
bool CreateOutput(Text& full, bool testsSkipped) {
    if (OpenOutput(full)) return true;
    Text folder = FolderOfPath(full);
    if (testsSkipped && !PathExists(folder.Chars)) {
        ForgetKnownFolders();
        if (!PrepareFolder(full)) return false;
        if (OpenOutput(full)) return true;
    }
    ShowError(NotWrittenText, "Unable to extract...");
    return false;
}

// A failed close may be where the file system reports that written data was
// lost (delayed writes on a network drive): the run cannot pass.
void CloseOutput(const Text& full) {
    if (CloseHandle(OutputHandle)) return;
    ShowError(full.Chars, "Error Closing...");
    CrcFailed = true;
}

// Nearest integer, halves to the even neighbour. Far-off values are held at
// +-1000 first, so the conversion to int is always defined.
int RoundHalfEven(double x) {
    if (x >= 1000.0) return 1000;
    if (!(x > -1000.0)) return -1000;  // NaN lands here too
    int whole = static_cast<int>(x);   // truncates toward zero
    double rest = x - whole;
    if (rest > 0.5 || (rest == 0.5 && (whole & 1))) return whole + 1;
    if (rest < -0.5 || (rest == -0.5 && (whole & 1))) return whole - 1;
    return whole;
}

// The header's position as a share of the whole program file. Each operation
// rounds to double precision: SSE does, and on x87 Windows starts every thread
// with 53-bit precision control.
int ProgressPercent(u32 header) {
    double share = static_cast<double>(static_cast<i32>(header)) / static_cast<double>(static_cast<i32>(StubFileSize));
    return RoundHalfEven(share * 100.0);
}

// The display of the entry at `header`, whose file is `full`.
void DrawEntryProgress(HWND dialog, u32 header, const Text& full) {
    if (HDC dc = GetDC(dialog)) {
        Text text = TextOfC("Extracting:  ");
        TextAppend(text, NameOfPath(full));
        DrawProgress(dc, ProgressLeft, ProgressTop, ProgressWidth, ProgressPercent(header), text.Chars);
        ReleaseDC(dialog, dc);
    }
}

// Drawing the display costs more than a small entry's whole extraction (Wine
// pushes the window's surface to the screen at each drain after a drawing),
// and so does the drain itself (a server round trip, a look at the display
// connection and a yield of the processor when the queue is empty). Both are
// done for the first entry, then at most every ProgressIntervalMs; the last
// entry skipped is drawn when the walk ends. Faster than the eye follows, and
// a Cancel still stops the run within that time, before the data of the
// entry being shown.
constexpr DWORD ProgressIntervalMs = 40;

// Shows the progress for the entry at `header` and lets the dialog's messages
// through (a Cancel among them), when the last showing is old enough.
void ShowProgress(HWND dialog, u32 header, const Text& full) {
    DWORD now = GetTickCount();
    ProgressOwed = ProgressDrawn && now - ProgressDrawnAt < ProgressIntervalMs;
    if (ProgressOwed) {
        OwedHeader = header;
        OwedPath = full;
        return;
    }
    DrawEntryProgress(dialog, header, full);
    ProgressDrawn = true;
    ProgressDrawnAt = now;
    PumpMessages();
}

void SettleProgress(HWND dialog) {
    if (ProgressOwed) DrawEntryProgress(dialog, OwedHeader, OwedPath);
    ProgressOwed = false;
}

// The procedure that writes the data of each compression method.
struct Decoder {
    u16 method;
    void (*write)();
};
constexpr Decoder Decoders[] = {
    {0, CopyStoredEntry},
    {8, InflateEntry},
};

// Writes the entry's data into OutputHandle; false, after its message, for a
// method no decoder knows.
bool WriteEntryData(const DataSpan& span) {
    RunningCrc = 0xFFFFFFFF;
    OutputWritten = 0;
    EntryDamaged = false;
    u32 left = span.length;  // unsigned: the subtraction may wrap, never overflow
    if (LocalHeader.Flags & FlagEncrypted) left -= EncryptionHeaderSize;  // copied undeciphered
    CompressedLeft = static_cast<i32>(left);
    for (const Decoder& decoder : Decoders) {
        if (decoder.method != LocalHeader.Method) continue;
        decoder.write();
        return true;
    }
    ShowError("Unsupported compression method", "Unable to extract...");
    return false;
}

bool WithinArchive(u64 position) { return position <= StubFileSize && position <= SeekLimit; }

// Deflate data measured by its own end: the descriptor and the next header
// follow the first whole byte the stream did not use. A stream that was not
// decoded, or never ended, leaves no place to go on from.
void MeasureStream(bool decoded, u64 data, DataSpan& span, u64& next) {
    if (!decoded || BytesAfterStream < 0) {
        next = u64{SeekLimit} + 1;
        return;
    }
    span.length -= static_cast<u32>(BytesAfterStream);
    next = data + span.length;
}

// Judges the entry whose data ends at `next` and whose file got `written`
// bytes with the CRC in RunningCrc (a folder entry writes none and passes);
// reads and skips its data descriptor, if any. Moves `next` to the next header.
void CheckEntry(u64& next, const DataSpan& span, bool wrote, u32 written) {
    EntryFacts actual = {RunningCrc ^ 0xFFFFFFFF, span.length, written};
    if (!wrote) actual = span.central ? span.facts : EntryFacts{LocalHeader.Crc32, span.length, 0};
    u8 descriptor[MaxDescriptorSize];
    DWORD read = 0;
    if ((LocalHeader.Flags & FlagDataDescriptor) && WithinArchive(next)) {
        SeekArchive(static_cast<i32>(next), FILE_BEGIN);
        read = ReadArchive(descriptor, sizeof descriptor);
    }
    u32 skip = 0;
    bool intact =
        EntryIntact(LocalHeader, span.central ? &span.facts : nullptr, descriptor, read, actual, span.wideSizes, skip);
    next += skip;
    // Data said to run past the end of the file was never all there.
    if (!WithinArchive(next) || (wrote && (!intact || EntryDamaged))) CrcFailed = true;
}

// One entry, from its name to its CRC check. `header` is where its local
// header lies; `next` receives where the following one does.
EntryEnd ExtractEntry(HWND dialog, u32 header, u64& next) {
    Text name;
    u64 data = u64{header} + LocalHeaderSize + LocalHeader.NameLength + LocalHeader.ExtraLength;
    DataSpan span;
    bool wideSizes = DefersToZip64(LocalHeader);
    if (!ReadEntryName(name) || (wideSizes && !TakeDeferredSizes()) || !FindDataSpan(header, data, span))
        return EntryEnd::Leave;
    span.wideSizes = wideSizes;
    NoteFolders(name);
    next = data + span.length;
    SeekArchive(static_cast<i32>(data), FILE_BEGIN);
    Text full = FullPathOf(name);
    bool known = FolderKnown(full);
    if (!known && !PrepareFolder(full)) return EntryEnd::Leave;
    bool folderEntry = TextEndsWith(full, '\\');  // a folder: nothing to write, it passes
    u32 written = 0;
    if (!folderEntry) {
        if (!CreateOutput(full, known)) return EntryEnd::Leave;
        ShowProgress(dialog, header, full);
        // After a cancel the entry's file stays created and empty.
        bool done = !AbortRequested && WriteEntryData(span);
        if (done) written = OutputWritten;  // bytes that went in
        CloseOutput(full);
        if (!done) return EntryEnd::Leave;
    }
    if (span.streamEnd) MeasureStream(!folderEntry, data, span, next);
    CheckEntry(next, span, !folderEntry, written);
    return EntryEnd::Next;
}

// Only a central directory, the end record or the end of the file may follow
// the last entry; anything else means the archive is damaged. A header's
// signature here came with less than the whole header.
bool AtArchiveEnd() {
    u32 signature = LocalHeader.Signature;
    if (signature == CentralHeaderSignature || signature == EndRecordSignature) return true;
    if (SeekPosition >= StubFileSize) return true;
    bool cut = signature == LocalHeaderSignature || signature == LocalHeaderSignatureAlt;
    ShowError(cut ? CutHeaderText : "Damaged archive: no file header where one should be.", "Archive error..");
    return false;
}

// Walks the local headers from the cursor. True when the walk reached the
// archive's end, false when it was left early.
bool WalkEntries(HWND dialog) {
    while (ReadLocalHeader()) {
        u32 header = SeekPosition;
        u64 next = 0;
        if (ExtractEntry(dialog, header, next) == EntryEnd::Leave) return false;
        if (!WithinArchive(next)) return true;  // the file ended inside the entry
        SeekArchive(static_cast<i32>(next), FILE_BEGIN);
    }
    return AtArchiveEnd();
}

void SetResult(HWND dialog) {
    ResultMessage = TextOfC(CrcFailed ? ResultFailedText : ResultPassedText);
    SendMessageA(GetDlgItem(dialog, IDC_BANNER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ResultMessage.Chars));
}

}  // namespace

void ExtractArchive(HWND dialog, bool quiet) {
    AbortRequested = false;
    EnableStartAndAbout(dialog, FALSE);
    SeekArchive(ArchiveOffset, FILE_BEGIN);
    // A program with nothing behind the stub has no archive to pass.
    if (SeekPosition == 0xFFFFFFFF || SeekPosition >= StubFileSize) {
        ShowError("Error finding attached archive.", "Archive error..");
        return;
    }
    NameBuffer = static_cast<char*>(Allocate(NameBufferSize));
    HoldDecoderBuffers();
    NamesHaveFolders = false;
    CrcFailed = false;
    ForgetKnownFolders();  // a folder found in an earlier run may have gone since
    ProgressDrawn = ProgressOwed = false;
    bool walked = WalkEntries(dialog);
    SettleProgress(dialog);
    if (walked && !quiet) SetResult(dialog);
    ForgetCentralDirectory();
    DropDecoderBuffers();
    Release(NameBuffer);
    NameBuffer = nullptr;
    if (!NamesHaveFolders) EnableStartAndAbout(dialog, TRUE);
}
