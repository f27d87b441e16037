// One character between Unicode and a Windows code page, converted by the
// system: iconv of the C library on Linux, MultiByteToWideChar and
// WideCharToMultiByte on Windows. No tables of our own; code_page.cpp puts
// the rules on top that make both systems give the same bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sfxtools::platform {

// The bytes the code page has for `c`, exactly as the system writes them;
// empty when the system has none (no replacement, no nearest letter).
std::string EncodeCharacter(int codePage, char32_t c);

// The one character that `bytes` (one byte, or a lead and a trail byte) stand
// for; false when they are no character of the code page.
bool DecodeCharacter(int codePage, std::string_view bytes, char32_t* c);

}  // namespace sfxtools::platform
