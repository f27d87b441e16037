#include "format/entry_names.h"

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when the `count` characters at `part` spell `word` (upper case) in any case.
static bool Spells(const char* part, u32 count, const char* word) {
    u32 i = 0;
    for (; i < count && word[i]; ++i)
        if (Upper(part[i]) != word[i]) return false;
    return i == count && !word[i];
}

// Windows opens these names as devices in any folder and with any extension
// ("nul.txt", "Com1.log", "aux .c"): writing there reaches a port, a printer
// or nothing, never a file.
static bool IsDeviceName(const char* part, u32 length) {
    u32 n = 0;  // the part before the first '.', trailing blanks dropped
    while (n < length && part[n] != '.') ++n;
    while (n > 0 && part[n - 1] == ' ') --n;
    static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : Devices)
        if (Spells(part, n, device)) return true;
    // COM1..COM9, LPT1..LPT9, and the superscripts 1, 2, 3: one byte in the
    // ANSI code pages, 0xC2 and that byte in UTF-8 (a program whose manifest
    // sets UTF-8).
    if (n - 4 > 1 || !(Spells(part, 3, "COM") || Spells(part, 3, "LPT"))) return false;
    char digit = part[n - 1];
    bool superscript = digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
    if (n == 5) return part[3] == '\xC2' && superscript;
    return (digit >= '1' && digit <= '9') || superscript;
}

NameVerdict JudgeEntryName(const char* name, u32 length) {
    u32 n = 0;
    while (n < length && name[n]) ++n;
    if (n == 0) return NameVerdict::Empty;
    if (IsSeparator(name[0])) return NameVerdict::Absolute;
    u32 componentStart = 0;
    for (u32 i = 0; i <= n; ++i) {
        if (i < n && name[i] == ':') return NameVerdict::HasColon;
        if (i == n || IsSeparator(name[i])) {
            const char* part = name + componentStart;
            u32 partLength = i - componentStart;
            if (partLength == 2 && part[0] == '.' && part[1] == '.') return NameVerdict::ParentFolder;
            if (IsDeviceName(part, partLength)) return NameVerdict::DeviceName;
            componentStart = i + 1;
        }
    }
    return NameVerdict::Safe;
}

char RefusedFolderChar(const char* path, u32 length) {
    for (const char* refused = RefusedFolderChars; *refused; ++refused)
        for (u32 i = 0; i < length; ++i)
            if (path[i] == *refused) return *refused;
    return 0;
}
