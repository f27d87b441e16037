// Removes the temporary program when the tool is stopped by a signal
// (SIGINT from Ctrl-C, SIGQUIT from Ctrl-\, SIGTERM, SIGHUP from a closed
// terminal): a build cut short must leave nothing behind, as one that fails
// does.
#pragma once

namespace sfxtools::platform {

// Creates a file from the mkstemp() `pattern` (which receives its name) and
// returns its descriptor, or -1. From then until ForgetTemporary(), a
// stopping signal removes the file and ends the process as the signal would
// have (ForgetTemporary in system.h ends that). One file at a time.
int CreateTemporaryFile(char* pattern);

}  // namespace sfxtools::platform
