// The exit statuses of a self-extracting program, for the scripts and tools
// that start it. The stub sets them; sfxrun and the tests read them.
#pragma once
#include <stdint.h>

// Every entry extracted and checked (in setup mode: and the program run, whose
// own status then stands instead).
constexpr uint32_t ExitCompleted = 0;
// The extraction failed or stopped early, after a message saying why; or
// the setup program could not be started.
constexpr uint32_t ExitFailed = 1;
// The user cancelled (ERROR_CANCELLED).
constexpr uint32_t ExitCancelled = 1223;
