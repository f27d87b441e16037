// kernel32 for the program's own process: the module path it believes it
// has, its heap (over malloc, with injected exhaustion) and its end.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct ProcessWorld {
    std::string modulePath = "c:\\sfx.exe";
    std::function<void(unsigned)> onExit;
};

ProcessWorld& P() {
    static ProcessWorld world;
    return world;
}

}  // namespace

void SetModulePath(const std::string& windowsPath) { P().modulePath = windowsPath; }
void OnExit(std::function<void(unsigned)> hook) { P().onExit = std::move(hook); }
void ResetProcess() { P() = ProcessWorld{}; }

}  // namespace fakewin

using namespace fakewin;

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    const std::string& path = P().modulePath;
    if (size == 0) return 0;
    DWORD n = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    std::copy_n(path.data(), n, buffer);
    buffer[n] = 0;
    return path.size() >= size ? size : n;
}

HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000)); }

void ExitProcess(UINT code) {
    if (P().onExit) P().onExit(code);
    fflush(stdout);
    fflush(stderr);
    _exit(static_cast<int>(code));
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x10000)); }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
    if (TakeFault(Fault::HeapAlloc, {})) return nullptr;
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
    free(memory);
    return TRUE;
}
