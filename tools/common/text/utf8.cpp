/*
 * Converts between UTF-8 bytes and code points, and between UTF-8 strings and file system paths.
 * NextCodePoint is the strict decoder: it moves the caller's position only on success, so
 * IsValidUtf8 can loop on it until the text ends or a sequence fails. AppendUtf8 is its inverse,
 * and DescribeCodePoint uses it to quote a character in a message.
 */
#include "common/text/utf8.h"

#include <cstdio>

namespace sfxtools {

// Needs `*at` below the text's size, since the lead byte is read before any length check.
bool NextCodePoint(std::string_view text, size_t* at, char32_t* codePoint) {
    size_t i = *at;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int extra;
    char32_t value;
    // The lead byte gives the count of trail bytes and the top bits of the value. C0 and C1 could
    // begin only overlong forms, F5 and above only values past U+10FFFF.
    if (lead < 0x80) { extra = 0; value = lead; }
    else if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; value = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; value = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; value = lead & 0x07; }
    else return false;
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        // Each trail byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Shortest form only, no surrogates, nothing past U+10FFFF.
    static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
    // `Least` is indexed by the trail byte count: E0 9F BF decodes to 0x7FF, below 0x800, and is
    // refused as overlong.
    if (value < Least[extra] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    *at = i + 1 + extra;
    *codePoint = value;
    return true;
}

bool IsValidUtf8(std::string_view text) {
    size_t at = 0;
    char32_t c;
    while (at < text.size())
        if (!NextCodePoint(text, &at, &c)) return false;
    return true;
}

bool IsPlainAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Does not check `c`, which must be a code point NextCodePoint would accept. U+20AC takes the
// three-byte branch: E2 82 AC.
void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::filesystem::path PathOfUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Utf8OfGenericPath(const std::filesystem::path& path) {
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string DescribeCodePoint(char32_t codePoint) {
    char hex[16];
    // Pads to four digits at least; U+1F600 keeps its five.
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
    std::string text = hex;
    if (codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint < 0xA0)) {
        text += " '";
        AppendUtf8(&text, codePoint);
        text += "'";
    }
    return text;
}

}  // namespace sfxtools
