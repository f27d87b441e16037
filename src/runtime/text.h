// Counted single-byte texts: the stub's ordinary strings. A Text holds at most
// TextCapacity characters; every operation stops at the capacity, so nothing
// is ever written past the storage. The characters are always followed by a
// NUL, so a Text can be handed to a Windows call as it is.
#pragma once
#include "runtime/types.h"

// Longest text the stub builds: a 255-character folder, a backslash and a
// 258-byte entry name, with room to spare for the About text.
constexpr u16 TextCapacity = 1023;

struct Text {
    u16 Length;                      // characters in use, 0..TextCapacity
    char Chars[TextCapacity + 1];    // Chars[Length] is always NUL
};

void TextClear(Text& text);
void TextAppendChars(Text& text, const char* chars, u32 count);
void TextAppendC(Text& text, const char* ctext);  // up to its NUL
void TextAppend(Text& text, const Text& more);
void TextAppendChar(Text& text, char c);
Text TextOfC(const char* ctext);
bool TextEquals(const Text& text, const char* ctext);
bool TextEndsWith(const Text& text, char c);
void TextDropLast(Text& text);  // removes the last character, if any
// Copies the text into a buffer of `size` bytes, cut to fit, NUL-terminated.
void TextToBuffer(const Text& text, char* buffer, u32 size);
// True when the text fits a buffer of `size` bytes together with its NUL.
inline bool TextFits(const Text& text, u32 size) { return text.Length < size; }
