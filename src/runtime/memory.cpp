#include "runtime/memory.h"

#include "platform/win.h"
#include "runtime/fatal.h"

static void* AllocateWith(DWORD flags, u32 bytes) {
    void* memory = HeapAlloc(GetProcessHeap(), flags, bytes ? bytes : 1);
    if (!memory) FatalRuntimeError(RuntimeErrorOutOfMemory);
    return memory;
}

void* Allocate(u32 bytes) { return AllocateWith(0, bytes); }
void* AllocateZeroed(u32 bytes) { return AllocateWith(HEAP_ZERO_MEMORY, bytes); }

void Release(void* memory) {
    if (memory) HeapFree(GetProcessHeap(), 0, memory);
}
