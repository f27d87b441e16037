#include "runtime/fatal.h"

#include "platform/win.h"

void FatalRuntimeError(u32 code) {
    // Only one fatal error exists today; the code still goes to the exit status.
    MessageBoxA(nullptr, "Runtime error 203: out of memory.", "Error", MB_OK | MB_ICONERROR);
    ExitProcess(code);
}
