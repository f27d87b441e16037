// Writes, for every UTF-16 unit that some party upper-cases, what the shared
// table (WindowsUpper) and Windows itself make of it: RtlUpcaseUnicodeChar
// (what file names are compared with), CharUpperBuffW, and whether
// CompareStringOrdinal with ignoreCase takes the unit and its upper case for
// equal.
//
//     upper_case_dump FILE      "00E9 00C9 00C9 00C9 1": unit, table, Rtl, CharUpper, ordinal
#include <windows.h>

#include <cstdio>

#include "format/upper_case.h"

typedef WCHAR(WINAPI* UpcaseChar)(WCHAR);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: upper_case_dump FILE\n");
        return 1;
    }
    auto upcase = reinterpret_cast<UpcaseChar>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlUpcaseUnicodeChar")));
    FILE* out = std::fopen(argv[1], "wb");
    if (!upcase || !out) {
        std::fprintf(stderr, "upper_case_dump: no RtlUpcaseUnicodeChar, or cannot write %s\n", argv[1]);
        return 1;
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
        WCHAR unit = static_cast<WCHAR>(u), ours = WindowsUpper(static_cast<u16>(u)), rtl = upcase(unit), upper = unit;
        CharUpperBuffW(&upper, 1);
        if (ours == unit && rtl == unit && upper == unit) continue;
        bool ordinal = CompareStringOrdinal(&unit, 1, &rtl, 1, TRUE) == CSTR_EQUAL;
        std::fprintf(out, "%04X %04X %04X %04X %d\n", u, unsigned(ours), unsigned(rtl), unsigned(upper), ordinal);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
