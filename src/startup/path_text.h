// Path and text helpers shared by every subsystem. They keep no state.
#pragma once
#include "runtime/text.h"

// Characters before the NUL (a 16-bit count).
u16 CTextLength(const char* ctext);
// Decimal form, "-" for negatives, no padding.
Text DecimalText(i32 value);
Text TextFromCText(const char* ctext);
// The first `count` bytes of the buffer, cut before the first NUL among them.
Text TextFromBuffer(const char* buffer, u16 count);
Text TrimTrailingBlanks(const Text& text);  // blanks are spaces only
// Adds a backslash in place unless the text ends with one ("" becomes "\").
// The buffer needs room for one more character; returns it.
char* AppendBackslash(char* buffer);
// Folder part: "c:\dir\f" -> "c:\dir", "c:\f" -> "c:\", "\f" -> "".
Text FolderOfPath(const Text& path);
// Last component (after the last '\', '/' or ':'), at most 255 characters.
Text NameOfPath(const Text& path);
// '/' becomes '\' in place; returns the buffer.
char* SlashesToBackslashes(char* buffer);
// True when a file or folder exists. A path ending in '\' or "\." is searched
// for "*.*" inside it, and an empty drive root exists; any path not ending in
// '\' has its '/' turned into '\' in the caller's buffer first.
bool PathExists(char* path);
