// The run time's fatal error: a message box, then the end of the process.
#pragma once
#include "runtime/types.h"

// Exit code of a process ended by a fatal run-time error.
constexpr u32 RuntimeErrorOutOfMemory = 203;

[[noreturn]] void FatalRuntimeError(u32 code);
