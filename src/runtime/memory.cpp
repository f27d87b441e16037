/*
 * Hands out blocks of the process heap; both allocators share one helper and differ only in the
 * flag that asks for zeroed bytes.
 */
#include "runtime/memory.h"

#include "platform/win.h"
#include "runtime/fatal.h"

// The process heap never changes; asked once, not on every block.
static HANDLE Heap() {
    static HANDLE heap;
    if (!heap) heap = GetProcessHeap();
    return heap;
}

static void* AllocateWith(DWORD flags, u32 bytes) {
    // A request for 0 bytes takes 1, so it never asks the heap for an empty block.
    void* memory = HeapAlloc(Heap(), flags, bytes ? bytes : 1);
    if (!memory) FatalRuntimeError(RuntimeErrorOutOfMemory);
    return memory;
}

void* Allocate(u32 bytes) { return AllocateWith(0, bytes); }
void* AllocateZeroed(u32 bytes) { return AllocateWith(HEAP_ZERO_MEMORY, bytes); }

void Release(void* memory) {
    if (memory) HeapFree(Heap(), 0, memory);
}
