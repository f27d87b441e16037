// Single-byte Windows code pages: the stub writes entry names and shows its
// fields as ANSI text, so everything the tool puts into the program is
// converted from UTF-8 to one of these first.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sfxbuild {

struct CodePage {
    int number;                 // 1252, 437, 850
    const char* title;          // for messages
    const char16_t* upperHalf;  // Unicode of bytes 0x80..0xFF; 0 where undefined
};

extern const CodePage CodePages[];  // every code page the tool knows
extern const size_t CodePageCount;

// The code page with this number, or nullptr.
const CodePage* FindCodePage(int number);

// Decodes one UTF-8 sequence at `text[*at]`, advancing `*at`; false (with
// `*at` unchanged) for a malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view text, size_t* at, char32_t* codePoint);
bool IsValidUtf8(std::string_view text);
bool IsPlainAscii(std::string_view text);

// UTF-8 to the code page. False when the text is not UTF-8 or a character has
// no byte in the code page; `error` then names the character.
bool EncodeToCodePage(std::string_view utf8, const CodePage& page, std::string* out, std::string* error);
// Code page bytes to UTF-8 (undefined bytes become U+FFFD), for messages.
std::string DecodeFromCodePage(std::string_view bytes, const CodePage& page);

// "U+00E9 'é'" for messages.
std::string DescribeCodePoint(char32_t codePoint);

}  // namespace sfxbuild
