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

// Characters no Windows file name may hold (CreateFileA fails with
// ERROR_INVALID_NAME): the control characters, and those the folder creation
// refuses but the comma; ':' has a verdict of its own.
static bool IsReservedChar(char c) {
    if (static_cast<u8>(c) < 0x20) return true;  // NUL never reaches here
    static_assert(RefusedFolderChars[0] == ',', "the reserved ones follow the comma");
    for (const char* reserved = RefusedFolderChars + 1; *reserved; ++reserved)
        if (c == *reserved) return true;
    return false;
}

NameVerdict JudgeEntryName(const char* name, u32 length) {
    const char* part = name;  // the component being read
    for (u32 i = 0;; ++i) {
        bool end = i == length || name[i] == 0;
        char c = end ? '/' : name[i];  // the end closes the last component
        if (c == ':') return NameVerdict::HasColon;
        if (IsReservedChar(c)) return NameVerdict::ReservedChar;
        if (!IsSeparator(c)) continue;
        if (i == 0) return end ? NameVerdict::Empty : NameVerdict::Absolute;
        u32 partLength = static_cast<u32>(name + i - part);
        char last = partLength ? part[partLength - 1] : 0;
        if (partLength == 2 && part[0] == '.' && last == '.') return NameVerdict::ParentFolder;
        if (IsDeviceName(part, partLength)) return NameVerdict::DeviceName;
        // A "." before a separator is the folder itself, as Windows and every
        // stand-in drop it ("./" of bsdtar's archives); a last one would make
        // "a/." a file by the name of the folder a.
        if ((last == '.' || last == ' ') && !(partLength == 1 && last == '.' && !end))
            return NameVerdict::DotOrBlankEnd;
        if (partLength > NameComponentLimit) return NameVerdict::LongComponent;
        if (end) return NameVerdict::Safe;
        part = name + i + 1;
    }
}

// The reasons in the order of NameVerdict, each ended by its NUL: walking
// them costs the stub less than a table of pointers would. Short: every byte
// is in the stub's image.
static const char Reasons[] =
    "\0"
    "Empty name\0"
    "Absolute name\0"
    "Colon in name\0"
    "'..' in name\0"
    "Device name\0"
    "Reserved character in name\0"
    "Name part ends in dot or blank\0"
    "Name part over 255 bytes";

const char* NameVerdictReason(NameVerdict verdict) {
    const char* reason = Reasons;
    for (u8 skip = static_cast<u8>(verdict); skip; --skip)
        while (*reason++) {
        }
    return reason;
}

char RefusedFolderChar(const char* path, u32 length) {
    for (const char* refused = RefusedFolderChars; *refused; ++refused)
        for (u32 i = 0; i < length; ++i)
            if (path[i] == *refused) return *refused;
    return 0;
}
