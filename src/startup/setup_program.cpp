#include "startup/setup_program.h"

#include "platform/win.h"
#include "runtime/memory.h"
#include "startup/path_text.h"
#include "ui/progress.h"

static const char RunErrorCaption[] = "run error...";

// Pause before the next look at the program when the wait itself fails, so
// that even then the loop does not spin.
constexpr DWORD WaitFailedPause = 100;

// Sleeps until the program ends or a message arrives for this thread, and
// dispatches the messages meanwhile. The exit code only tells whether the
// program still runs; a program that ends with code 259 (STILL_ACTIVE) is
// recognised by its signalled handle.
static void WaitForProgramEnd(HANDLE process) {
    for (;;) {
        DWORD code = 0;
        if (!GetExitCodeProcess(process, &code)) code = 0;  // no status: nothing to wait for
        PumpMessages();
        if (code != STILL_ACTIVE) return;
        DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            PumpMessages();
            return;
        }
        if (woke == WAIT_FAILED) Sleep(WaitFailedPause);
    }
}

void RunAndWait(const Text& program, const Text& folder) {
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
