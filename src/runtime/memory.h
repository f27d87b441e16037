// Memory for the stub. Allocation never fails to its caller: when the heap is
// exhausted the fatal run-time error box is shown and the process ends.
#pragma once
#include "runtime/types.h"

void* Allocate(u32 bytes);
void* AllocateZeroed(u32 bytes);
void Release(void* memory);  // null is allowed
