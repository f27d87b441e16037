// The Windows code pages the stub's ANSI text can be in: the stub writes
// entry names and shows its fields as single-byte ("A") text, so everything
// the tool puts into the program is converted from UTF-8 to one of these
// first. The conversion itself is the system's (platform/character_codec.h);
// this file holds the rules on top of it that make the Linux and the Windows
// build of the tool write the same bytes, and that keep names intact for a
// stub that reads them byte by byte.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/text/utf8.h"

namespace sfxtools {

struct ByteRange {
    unsigned char first, last;
};

struct CodePage {
    int number;               // 1252, 932, ...
    const char* title;        // for messages
    ByteRange leadBytes[2];   // bytes that begin a two-byte character, as
                              // Windows has them; none in single-byte pages

    bool IsDoubleByte() const { return leadBytes[0].first != 0; }
    // UTF-8 as the program's ANSI code page, which its manifest sets
    // (Windows 10 version 1903 and later): every character, none with an
    // ASCII byte inside it.
    bool IsUtf8() const { return number == Utf8CodePage; }
    static constexpr int Utf8CodePage = 65001;
    bool IsLeadByte(unsigned char byte) const {
        for (const ByteRange& r : leadBytes)
            if (r.first != 0 && byte >= r.first && byte <= r.last) return true;
        return false;
    }
};

extern const CodePage CodePages[];  // every code page the tool knows
extern const size_t CodePageCount;

// The code page with this number, or nullptr.
const CodePage* FindCodePage(int number);
// The code page an option names: its number, or "utf-8" (also "utf8", any
// case) for UTF-8; nullptr when the tool knows none by that name.
const CodePage* FindCodePage(std::string_view name);
// True for the manifest's activeCodePage value that makes UTF-8 a program's
// ANSI code page ("UTF-8", in any case).
bool IsUtf8ActiveCodePage(std::string_view value);
// "1250, 1251, ..., 950, utf-8" for messages and help.
std::string KnownCodePages();

// What the converted text is for. A path (an entry name, the destination, the
// setup program) is split and screened by the stub byte by byte, so in a
// double-byte code page no trail byte may look like a character it acts on.
enum class TextUse { Path, Display };

// UTF-8 to the code page. False when the text is not UTF-8 or a character has
// no byte in the code page (or, for a path, a byte the stub would misread);
// `error` then names the character and the reason.
bool EncodeToCodePage(std::string_view utf8, const CodePage& page, std::string* out, std::string* error,
                      TextUse use = TextUse::Path);
// True for a message (one that holds EncodeToCodePage's error) refusing a
// character the code page lacks or a trail byte the stub would misread:
// neither happens in UTF-8.
bool IsCodePageRefusal(std::string_view message);
// Code page bytes to UTF-8 for the terminal; bytes that start no character,
// control characters of the upper half and private-use characters become
// U+FFFD.
std::string DecodeFromCodePage(std::string_view bytes, const CodePage& page);

// For a double-byte code page: why the stub, reading `path` byte by byte,
// would take the trail byte of one of its characters for a separator or a
// character its folder creation refuses ("" when none does).
std::string FindMisreadTrailByte(std::string_view path, const CodePage& page);

}  // namespace sfxtools
