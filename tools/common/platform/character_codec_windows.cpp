/*
 * Converts by way of UTF-16, the Unicode form both system calls work with, so a character above
 * U+FFFF passes as a surrogate pair in either direction.
 */
#include <windows.h>

#include "common/platform/character_codec.h"

namespace sfxtools::platform {

std::string EncodeCharacter(int codePage, char32_t c) {
    wchar_t wide[2];
    int units = 1;
    if (c >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the low ten bits 0x200
        // give DE00.
        wide[0] = wchar_t(0xD800 + ((c - 0x10000) >> 10));
        wide[1] = wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = wchar_t(c);
    }
    // No best fit: 'ā' must be refused, not written as 'a'.
    char out[8];
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, out, sizeof out, nullptr,
                                     &usedDefault);
    if (length <= 0 || usedDefault) return "";
    return std::string(out, length);
}

bool DecodeCharacter(int codePage, std::string_view bytes, char32_t* c) {
    wchar_t wide[2];
    // Room for two units makes longer results fail; a base letter and a mark also fill two, but no
    // high surrogate leads them.
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide, 2);
    if (units == 1) *c = wide[0];
    else if (units == 2 && wide[0] >= 0xD800 && wide[0] < 0xDC00)
        *c = 0x10000 + ((char32_t(wide[0]) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00);
    else return false;
    return true;
}

}  // namespace sfxtools::platform
