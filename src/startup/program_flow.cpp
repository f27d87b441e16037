#include "startup/program_flow.h"

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "archive/extract.h"
#include "format/exit_status.h"
#include "format/program_layout.h"
#include "platform/win.h"
#include "runtime/memory.h"
#include "startup/after_extraction.h"
#include "startup/path_text.h"
#include "startup/run_field.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

char DestDir[DestDirSize + 1];
u32 StubFileSize;
bool UserCancelled;
Text ResultMessage;
Text FinalDir;
Text TempDir;
DWORD ExitStatus;

// The passed verdict is told from the failed one by its length alone, which
// takes less code than comparing the texts.
constexpr u16 PassedTextLength = sizeof ResultPassedText - 1;
static_assert(sizeof ResultFailedText - 1 != PassedTextLength, "the two verdicts differ in length");

// Claims the first free c:\TempN by creating it: a name another process or a
// file already holds makes CreateDirectoryA fail, and the next is tried, so
// the folder deleted after setup is always one this run made.
static bool ClaimTempFolder() {
    for (i32 n = 0; n <= TempFolderLimit; ++n) {
        TempDir = TextOfC("c:\\Temp");
        TextAppend(TempDir, DecimalText(n));
        if (CreateDirectoryA(TempDir.Chars, nullptr)) {
            TextToBuffer(TempDir, DestDir, DestDirSize);
            return true;
        }
    }
    TextClear(TempDir);
    MessageBoxA(nullptr, "No free temporary folder: c:\\Temp0 to c:\\Temp1000 all exist.", "Setup error..", MB_OK);
    return false;
}

// Steps 6 to 9; false when the run ends early (no free temporary folder).
static bool ConfigureAndRunDialog() {
    ArchiveOffset = StubImageSize;
    TextClear(ResultMessage);
    if (ParseRunField() && !ClaimTempFolder()) return false;
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    FinalDir = TextFromCText(DestDir);
    if (ResultMessage.Length > 0) MessageBoxA(nullptr, ResultMessage.Chars, "Vemix Self Extract...", MB_OK);
    return true;
}

u32 RunProgram() {
    char modulePath[ModulePathSize];
    GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    modulePath[ModulePathSize - 1] = 0;
    ArchiveHandle = CreateFileA(modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ArchiveHandle == INVALID_HANDLE_VALUE) {
        MessageBoxA(nullptr, modulePath, "Couldn't open...", MB_OK);
        return ExitFailed;
    }
    DWORD sizeHigh = 0;
    StubFileSize = GetFileSize(ArchiveHandle, &sizeHigh);
    bool leftNormally = false;
    if (sizeHigh) {
        MessageBoxA(nullptr, ProgramTooLargeText, "Couldn't open...", MB_OK);
    } else {
        CrcTable = static_cast<u32*>(Allocate(CrcTableBytes));
        UserCancelled = false;
        BuildCrcTable();
        leftNormally = ConfigureAndRunDialog();
    }

    if (!CloseHandle(ArchiveHandle)) MessageBoxA(nullptr, "Error closing file", "Error", MB_OK);
    Release(CrcTable);
    CrcTable = nullptr;
    // Success is what the user was told: every entry extracted and checked.
    // An error, a cancel or an early end leaves no such verdict.
    ExitStatus = UserCancelled                                 ? ExitCancelled
                 : ResultMessage.Length == PassedTextLength ? ExitCompleted
                                                               : ExitFailed;
    if (leftNormally) RunAfterExtraction();
    return ExitStatus;
}
