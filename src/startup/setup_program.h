// Starting the setup program and waiting until it has ended.
#pragma once
#include "runtime/text.h"

// Sets ExitStatus to the program's exit code (the setup's own verdict), or to
// ExitFailed when it could not be started or gave back no process to ask.
void RunAndWait(const Text& program, const Text& folder);
