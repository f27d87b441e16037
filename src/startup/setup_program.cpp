#include "startup/setup_program.h"

#include "format/exit_status.h"
#include "platform/win.h"
#include "runtime/memory.h"
#include "startup/path_text.h"
#include "startup/program_flow.h"
#include "ui/progress.h"

static const char RunErrorCaption[] = "run error...";

// Pause before the next look at the program when the wait itself fails, so
// that even then the loop does not spin.
constexpr DWORD WaitFailedPause = 100;

// Sleeps until the program ends or a message arrives for this thread, and
// dispatches the messages meanwhile. The program's exit code becomes
// ExitStatus; a program that ends with code 259 (STILL_ACTIVE) is recognised
// by its signalled handle. A status that cannot be read counts as a failure.
static void WaitForProgramEnd(HANDLE process) {
    bool ended = false;
    for (;;) {
        if (!GetExitCodeProcess(process, &ExitStatus)) ExitStatus = ExitFailed;  // nothing to wait for
        PumpMessages();
        if (ExitStatus != STILL_ACTIVE || ended) return;
        DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        ended = woke == WAIT_OBJECT_0;
        if (woke == WAIT_FAILED) Sleep(WaitFailedPause);
    }
}

void RunAndWait(const Text& program, const Text& folder) {
    ExitStatus = ExitFailed;  // until the program's own status is read
    Text path = folder;
    if (!TextEndsWith(path, '\\')) TextAppendChar(path, '\\');
    TextAppend(path, program);
    if (!PathExists(path.Chars)) {
        Text message = TextOfC("File not found: ");
        TextAppend(message, path);
        MessageBoxA(nullptr, message.Chars, RunErrorCaption, MB_OK);
        return;
    }

    auto* request = static_cast<SHELLEXECUTEINFOA*>(AllocateZeroed(sizeof(SHELLEXECUTEINFOA)));
    request->cbSize = sizeof(SHELLEXECUTEINFOA);
    request->fMask = SEE_MASK_NOCLOSEPROCESS;
    request->lpVerb = "open";
    request->lpFile = program.Chars;
    request->lpParameters = "";
    request->lpDirectory = folder.Chars;
    request->nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(request)) {
        MessageBoxA(nullptr, "Error finding executable.", RunErrorCaption, MB_OK);
    } else if (request->hProcess) {
        WaitForProgramEnd(request->hProcess);
        CloseHandle(request->hProcess);
    }
    Release(request);
}
