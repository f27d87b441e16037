// Text files the tool reads (the information text): what Windows editors
// save as well as what Unix editors do. UTF-8 with or without a byte order
// mark, and UTF-16 in either byte order with one; the ANSI code pages are
// not guessed at, since the same bytes read differently in each.
#pragma once
#include <string>
#include <string_view>

namespace sfxtools {

// The file's text as UTF-8, without its byte order mark. False with `error`
// saying what is wrong and how to save the file instead.
bool DecodeTextFile(std::string_view bytes, std::string* utf8, std::string* error);

}  // namespace sfxtools
