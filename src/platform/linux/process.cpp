// kernel32 for the program's own process: the module path it believes it
// has, its environment, its heap (over malloc, with injected exhaustion) and
// its end.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct ProcessWorld {
    std::string modulePath = "c:\\sfx.exe";
    std::vector<std::pair<std::string, std::string>> environment;
    std::function<void(unsigned)> onExit;
    int heapAllocs = 0;
};

ProcessWorld& P() {
    static ProcessWorld world;
    return world;
}

}  // namespace

void SetModulePath(const std::string& windowsPath) { P().modulePath = windowsPath; }
int HeapAllocCount() { return P().heapAllocs; }

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
    P().environment.emplace_back(name, value);
}

// The value of the variable `name` (any case; the last one set wins), or null.
static const std::string* FindVariable(std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [n, value] : P().environment)
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), name.size()) == 0) found = &value;
    return found;
}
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

// As Windows (and Wine) expand: %NAME% of a defined variable becomes its
// value; an undefined one, "%%" and a '%' without a closing one stay as they
// are, and the scan goes on behind them. The result is the size the expansion
// needs with its NUL, in characters (see AnsiCharCount); when that is more
// than `size`, the buffer holds only the first `size` bytes of it, without a
// NUL.
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
    std::string out;
    std::string_view rest(source);
    while (!rest.empty()) {
        size_t open = rest.find('%');
        size_t close = open == std::string_view::npos ? open : rest.find('%', open + 1);
        if (close == std::string_view::npos) {
            out += rest;
            break;
        }
        out += rest.substr(0, open);
        const std::string* value = FindVariable(rest.substr(open + 1, close - open - 1));
        out += value ? std::string_view(*value) : rest.substr(open, close - open + 1);
        rest.remove_prefix(close + 1);
    }
    out += '\0';
    // Windows expands in UTF-16 and counts in its units (as Wine does): in a
    // UTF-8 program a result whose count fits `size` may still take more
    // bytes, and then only its whole characters that fit reach the buffer,
    // without a NUL.
    DWORD count = static_cast<DWORD>(AnsiCharCount(out));
    size_t given = count <= size ? AnsiWholeCharsWithin(out, size) : std::min<size_t>(out.size(), size);
    std::copy_n(out.data(), given, destination);
    return count;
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
    ++P().heapAllocs;
    if (TakeFault(Fault::HeapAlloc, {})) return nullptr;
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
    free(memory);
    return TRUE;
}
