/*
 * Builds, compares and cuts counted texts. The appends all end in TextAppendChars, which alone
 * cuts at the capacity. A fresh local Text has no defined Length, so TextClear must come before
 * the first append.
 */
#include "runtime/text.h"

void TextClear(Text& text) {
    text.Length = 0;
    text.Chars[0] = 0;
}

void TextAppendChars(Text& text, const char* chars, u32 count) {
    // With Length 1020 the room is 3: of 5 characters the first 3 are kept and the rest dropped
    // silently.
    u32 room = TextCapacity - text.Length;
    if (count > room) count = room;
    for (u32 i = 0; i < count; ++i) text.Chars[text.Length + i] = chars[i];
    text.Length = static_cast<u16>(text.Length + count);
    text.Chars[text.Length] = 0;
}

void TextAppendC(Text& text, const char* ctext) {
    u32 n = 0;
    while (ctext[n]) ++n;
    TextAppendChars(text, ctext, n);
}

void TextAppend(Text& text, const Text& more) { TextAppendChars(text, more.Chars, more.Length); }

void TextAppendChar(Text& text, char c) { TextAppendChars(text, &c, 1); }

Text TextOfC(const char* ctext) {
    Text text;
    TextClear(text);
    TextAppendC(text, ctext);
    return text;
}

bool TextEquals(const Text& text, const char* ctext) {
    u32 i = 0;
    for (; i < text.Length; ++i)
        if (ctext[i] != text.Chars[i]) return false;
    // "ab" against "abc" passes the loop and fails here, where ctext still has its 'c'.
    return ctext[i] == 0;
}

bool TextEndsWith(const Text& text, char c) { return text.Length > 0 && text.Chars[text.Length - 1] == c; }

void TextDropLast(Text& text) {
    if (text.Length == 0) return;
    --text.Length;
    text.Chars[text.Length] = 0;
}

void TextToBuffer(const Text& text, char* buffer, u32 size) {
    if (size == 0) return;
    u32 n = text.Length < size - 1 ? text.Length : size - 1;
    for (u32 i = 0; i < n; ++i) buffer[i] = text.Chars[i];
    buffer[n] = 0;
}
