// The Windows process entry: no C run time, so the image's entry point is
// this function. It runs the program flow and ends the process with its code.
#include "platform/win.h"
#include "startup/program_flow.h"

#ifdef _WIN32
extern "C" void StubEntry() { ExitProcess(RunProgram()); }
#endif
