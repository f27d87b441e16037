// The application manifest of a program (or of a stub image), read as the
// Windows loader finds it: the first RT_MANIFEST resource. Host tools only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stubimage {

// The manifest's bytes, or nothing when the image has no manifest (or its
// headers or resource directory do not hold together).
std::optional<std::string> ReadManifest(const uint8_t* image, size_t size);

// True when the manifest sets activeCodePage to UTF-8: Windows 10 version
// 1903 and later (and Wine 8) then run the program with UTF-8 as its ANSI
// code page, whatever the machine's is.
bool SetsUtf8CodePage(std::string_view manifest);

}  // namespace stubimage
