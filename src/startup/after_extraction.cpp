#include "startup/after_extraction.h"

#include "archive/extract.h"
#include "format/exit_status.h"
#include "format/run_field_format.h"
#include "platform/win.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"
#include "startup/setup_program.h"

Text RunCommand;

// A program that has just ended may hold its files open for a moment; a few
// paced attempts outlast that, and a file kept open for good (a process the
// setup program left running) cannot stop the program from ending.
constexpr int DeleteAttempts = 10;
constexpr DWORD DeletePause = 200;  // milliseconds between two attempts

static void SetRunCommand() {
    RunSettings run = ReadRunField(RunField);
    RunCommand = TextFromBuffer(run.Text, static_cast<u16>(run.TextLength));
    // A field of blanks alone names no program; the blanks are handed on as they are.
    if (RunCommand.Length == 0) RunCommand = TextFromBuffer(run.Text, RunTextSize);
}

// Only a verified extraction is run: a damaged or half-written program must
// not be started. Once it has run, its exit status is the process's, even
// when the temporary folder cannot be removed afterwards.
static void RunVerifiedProgram() {
    if (ExitStatus == ExitCompleted) {
        RunAndWait(RunCommand, TempDir);
        return;
    }
    Text message = TextOfC("The setup program ");
    TextAppend(message, RunCommand);
    TextAppendC(message, " was not started because the extraction failed.");
    MessageBoxA(nullptr, message.Chars, "run error...", MB_OK);
}

// Deletes TempDir (without its trailing backslash) by its absolute path, so
// the request does not depend on the current folder.
static void DeleteTempFolder() {
    if (TextEndsWith(TempDir, '\\')) TextDropLast(TempDir);
    // Never hand a recursive delete a drive root or an empty name.
    if (TempDir.Length <= 3) return;
    char from[DestDirSize + 2];
    TextToBuffer(TempDir, from, DestDirSize + 1);
    from[CTextLength(from) + 1] = 0;  // a list of one name ends with a second NUL

    SHFILEOPSTRUCTA request = {};
    request.wFunc = FO_DELETE;
    request.pFrom = from;
    request.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    // The process must not hold the folder as its current one.
    SetCurrentDirectoryA("c:\\");

    Text inside = TempDir;  // with a backslash, PathExists looks into the folder
    TextAppendChar(inside, '\\');
    for (int attempt = 1;; ++attempt) {
        request.fAnyOperationsAborted = FALSE;
        SHFileOperationA(&request);
        if (!PathExists(inside.Chars)) return;
        if (attempt == DeleteAttempts) break;
        Sleep(DeletePause);
    }
    Text message = TextOfC("The temporary folder ");
    TextAppend(message, TempDir);
    TextAppendC(message, " could not be removed. Please delete it yourself.");
    MessageBoxA(nullptr, message.Chars, "Couldn't delete...", MB_OK);
}

static void RunSetup() {
    SetRunCommand();
    TempDir = TextFromBuffer(DestDir, CTextLength(DestDir));
    RunVerifiedProgram();
}

static void OpenDestination() {
    if (TextEndsWith(FinalDir, '\\')) TextDropLast(FinalDir);
    ShellExecuteA(nullptr, "open", FinalDir.Chars, "", "", SW_SHOWNORMAL);
    if (!ShowReadme) return;
    Text readme = FinalDir;
    if (!TextEndsWith(readme, '\\')) TextAppendChar(readme, '\\');
    TextAppendC(readme, "Readme.Txt");
    if (PathExists(readme.Chars)) ShellExecuteA(nullptr, "open", "Readme.Txt", "", FinalDir.Chars, SW_SHOWNORMAL);
}

void RunAfterExtraction() {
    if (SetupMode) {
        // The temporary folder is one this run made: a cancelled setup
        // leaves nothing of it behind either.
        if (!UserCancelled) RunSetup();
        DeleteTempFolder();
    } else if (!UserCancelled) {
        OpenDestination();
    }
}
