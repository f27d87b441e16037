/*
 * Measures, cuts and searches for paths held as Text values or in the caller's char buffers.
 * Functions that take a Text return a new one, while AppendBackslash and SlashesToBackslashes edit
 * the buffer they are given. PathExists picks a search pattern and lets Found ask Windows for a
 * match.
 */
#include "startup/path_text.h"

#include "platform/win.h"

static bool IsPathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }

u16 CTextLength(const char* ctext) {
    u16 n = 0;
    while (ctext[n]) ++n;
    return n;
}

Text DecimalText(i32 value) {
    char digits[12];
    int n = 0;
    // Negating as unsigned keeps the lowest i32 defined: its magnitude, 2147483648, fits a u32
    // only.
    u32 magnitude = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
    // Digits come lowest first, 120 as 0, 2, 1, and are appended from the end; testing after the
    // body gives 0 its one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    Text text;
    TextClear(text);
    if (value < 0) TextAppendChar(text, '-');
    while (n) TextAppendChar(text, digits[--n]);
    return text;
}

Text TextFromCText(const char* ctext) { return TextOfC(ctext); }

Text TextFromBuffer(const char* buffer, u16 count) {
    u16 n = 0;
    while (n < count && buffer[n]) ++n;
    Text text;
    TextClear(text);
    TextAppendChars(text, buffer, n);
    return text;
}

Text TrimTrailingBlanks(const Text& text) {
    Text trimmed = text;
    while (TextEndsWith(trimmed, ' ')) TextDropLast(trimmed);
    return trimmed;
}

char* AppendBackslash(char* buffer) {
    u16 n = CTextLength(buffer);
    if (n == 0 || buffer[n - 1] != '\\') {
        buffer[n] = '\\';
        buffer[n + 1] = 0;
    }
    return buffer;
}

Text FolderOfPath(const Text& path) {
    u16 n = path.Length;
    const char* p = path.Chars;
    if (n == 3 && (p[0] == ':' || p[1] == ':' || p[2] == ':')) return path;
    u16 i = n;  // position (from 1) of the last delimiter, 0 when none
    while (i > 0 && !IsPathDelimiter(p[i - 1])) --i;
    // Drops the delimiter itself, but keeps a colon or a drive root's backslash: "c:\dir\f" goes
    // from 7 to 6, "c:\f" stays at 3 and "c:f" at 2.
    if (i > 0 && p[i - 1] != ':' && !(i == 3 && p[1] == ':')) --i;
    Text folder;
    TextClear(folder);
    TextAppendChars(folder, p, i);
    return folder;
}

Text NameOfPath(const Text& path) {
    u16 start = path.Length;
    while (start > 0 && !IsPathDelimiter(path.Chars[start - 1])) --start;
    u32 count = path.Length - start;
    if (count > 255) count = 255;
    Text name;
    TextClear(name);
    TextAppendChars(name, path.Chars + start, count);
    return name;
}

char* SlashesToBackslashes(char* buffer) {
    for (char* p = buffer; *p; ++p)
        if (*p == '/') *p = '\\';
    return buffer;
}

static bool Found(const char* pattern) {
    WIN32_FIND_DATAA found;
    HANDLE handle = FindFirstFileA(pattern, &found);
    // No other Windows call may come between the failed search and this return: PathExists reads
    // GetLastError afterwards.
    if (handle == INVALID_HANDLE_VALUE) return false;
    FindClose(handle);
    return true;
}

bool PathExists(char* path) {
    u16 n = CTextLength(path);
    if (n == 0) return false;
    if (path[n - 1] != '\\') SlashesToBackslashes(path);
    // "x\." is the folder x itself: like "x\", it is looked for inside.
    u16 folder = path[n - 1] == '\\' ? n : (n >= 2 && path[n - 1] == '.' && path[n - 2] == '\\') ? n - 1 : 0;
    if (folder == 0) return Found(path);
    // Keeps the copy with "*.*" and its NUL, at most 1023 + 4 bytes, within search.
    if (folder > TextCapacity) return false;
    char search[TextCapacity + 5];
    for (u16 i = 0; i < folder; ++i) search[i] = path[i];
    // For "c:\x\." n is 6 and folder 5, so the dot is left out and the pattern becomes "c:\x\*.*".
    search[folder] = '*';
    search[folder + 1] = '.';
    search[folder + 2] = '*';
    search[folder + 3] = 0;
    SlashesToBackslashes(search);
    if (Found(search)) return true;
    // A drive root has no "." or "..": an empty one finds nothing, yet it is
    // there. A missing or unready drive fails with another error.
    return folder == 3 && search[1] == ':' && GetLastError() == ERROR_FILE_NOT_FOUND;
}
