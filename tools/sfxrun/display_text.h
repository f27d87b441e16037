// The program's texts for the terminal: the stub writes single-byte texts in
// the archive's Windows code page; a terminal reads UTF-8.
#pragma once
#include <string>

namespace sfxrun {

// `text` from `codePage` into UTF-8; a byte the code page does not define
// is shown as \xNN.
std::string ToUtf8(const std::string& text, int codePage);

// Typed text (UTF-8) in `codePage`, as a user on Windows would type it; the
// text as it is where the code page cannot hold it.
std::string FromUtf8(const std::string& text, int codePage);

// True when the C library can convert from `codePage`.
bool KnownCodePage(int codePage);

}  // namespace sfxrun
