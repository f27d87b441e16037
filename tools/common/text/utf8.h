// UTF-8, the text of the command line, the file system and the terminal on
// Linux (and what the tool turns Windows's wide text into).
#pragma once
#include <cstddef>
#include <string>
#include <filesystem>
#include <string_view>

namespace sfxtools {

// Decodes one UTF-8 sequence at `text[*at]`, advancing `*at`; false (with
// `*at` unchanged) for a malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view text, size_t* at, char32_t* codePoint);
bool IsValidUtf8(std::string_view text);
bool IsPlainAscii(std::string_view text);
void AppendUtf8(std::string* out, char32_t codePoint);

// Paths from and to UTF-8 text: on Windows a plain std::string in a path
// would be read in the ANSI code page.
std::filesystem::path PathOfUtf8(std::string_view text);
std::string Utf8OfPath(const std::filesystem::path& path);
std::string Utf8OfGenericPath(const std::filesystem::path& path);  // '/' between names

// "U+00E9 'é'" for messages; control characters without the quoted glyph.
std::string DescribeCodePoint(char32_t codePoint);

}  // namespace sfxtools
