/*
 * Turns the raw bytes of a text file into UTF-8. The byte order mark at the front picks the path:
 * UTF-16 is decoded unit by unit and written out again, while other input is only checked and then
 * copied. Failures on either path get the same saving advice through Fail.
 */
#include "sfxbuild/text/text_file.h"

#include "common/text/utf8.h"

namespace sfxtools {

namespace {

constexpr char SaveAdvice[] = "; save it as UTF-8 (with or without a BOM) or as UTF-16 with a BOM "
                              "(Notepad: Save As, Encoding UTF-8)";

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(const std::string& what, std::string* error) {
    *error = what + SaveAdvice;
    return false;
}

bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string* utf8, std::string* error) {
    if (bytes.size() % 2) return Fail("is UTF-16 with an odd number of bytes", error);
    auto unit = [&](size_t i) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // The test on i + 3 keeps both bytes of the second unit inside the text, so a high
        // surrogate at the very end counts as lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return Fail("is UTF-16 with a lone surrogate (byte " + std::to_string(i + 2) + ")", error);
        }
        AppendUtf8(utf8, c);
    }
    return true;
}

}  // namespace

bool DecodeTextFile(std::string_view bytes, std::string* utf8, std::string* error) {
    utf8->clear();
    if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, utf8, error);
    if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, utf8, error);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // UTF-16 without its mark has a NUL in every other byte.
    if (size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        return Fail("holds a NUL byte (byte " + std::to_string(nul + 1) + "): UTF-16 without a BOM?", error);
    size_t at = 0;
    char32_t c;
    while (at < bytes.size())
        if (!NextCodePoint(bytes, &at, &c))
            return Fail("is not UTF-8 (byte " + std::to_string(at + 1) + "); an ANSI code page?", error);
    *utf8 = bytes;
    return true;
}

}  // namespace sfxtools
