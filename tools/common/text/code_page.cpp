#include "common/text/code_page.h"

#include <cstdio>

#include "common/platform/character_codec.h"

namespace sfxtools {

const CodePage CodePages[] = {
    {1250, "Windows Central European", {}},
    {1251, "Windows Cyrillic", {}},
    {1252, "Windows Latin 1", {}},
    {1253, "Windows Greek", {}},
    {1254, "Windows Turkish", {}},
    {1255, "Windows Hebrew", {}},
    {1256, "Windows Arabic", {}},
    {1257, "Windows Baltic", {}},
    {1258, "Windows Vietnamese", {}},
    {874, "Windows Thai", {}},
    {437, "OEM United States", {}},
    {850, "OEM Multilingual Latin 1", {}},
    {852, "OEM Latin 2", {}},
    {866, "OEM Russian", {}},
    // Lead bytes include the rows of user-defined characters: the C library
    // does not count those, Windows does.
    {932, "Japanese (Shift JIS)", {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {936, "Simplified Chinese (GBK)", {{0x81, 0xFE}}},
    {949, "Korean (Unified Hangul Code)", {{0x81, 0xFE}}},
    {950, "Traditional Chinese (Big5)", {{0x81, 0xFE}}},
    {CodePage::Utf8CodePage, "UTF-8", {}},
};
const size_t CodePageCount = sizeof CodePages / sizeof CodePages[0];

namespace {

// Where the C library's tables and Windows's differ, Windows's choice, so that
// both builds of the tool write the same bytes: Windows is what turns the
// stub's names back into characters. Both directions; a no-op on Windows.
struct Amendment {
    int page;
    char32_t character;
    std::string_view bytes;
};
constexpr Amendment Amendments[] = {
    {1255, 0x05BA, "\xCA"},      // Hebrew point holam haser for vav: missing from glibc's table
    {950, 0x2550, "\xF9\xF9"},   // box drawings: Big5 has two codes for each of these four,
    {950, 0x255E, "\xF9\xE9"},   // glibc writes the first, Windows the second
    {950, 0x2561, "\xF9\xEB"},
    {950, 0x256A, "\xF9\xEA"},
};

const Amendment* AmendmentFor(int page, char32_t c) {
    for (const Amendment& a : Amendments)
        if (a.page == page && a.character == c) return &a;
    return nullptr;
}

const Amendment* AmendmentAt(int page, std::string_view bytes) {
    for (const Amendment& a : Amendments)
        if (a.page == page && bytes.starts_with(a.bytes)) return &a;
    return nullptr;
}

// The words of the two refusals that UTF-8 would not make: a character the
// code page lacks, and a trail byte the stub would misread.
constexpr char CannotRepresent[] = " cannot represent", ByteByByte[] = "reading byte by byte";

// C1 controls map to undefined bytes on Windows and to nothing in glibc;
// private-use characters (end-user defined characters on East Asian systems)
// look different on every machine. Neither belongs in a name or a text.
bool IsC1Control(char32_t c) { return c >= 0x80 && c <= 0x9F; }
bool IsPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Every trail byte of the double-byte code pages is 0x40 or above; a lower
// byte after a lead byte stands on its own.
constexpr unsigned char LowestTrailByte = 0x40;

// The character at the start of `bytes`, as Windows reads it: the bytes it
// takes (a lead byte and a possible trail byte count as one, character or
// not), and false with `*c` unset when they are no character of the code page.
bool DecodeOne(const CodePage& page, std::string_view bytes, size_t* length, char32_t* c) {
    if (page.IsUtf8()) {
        *length = 0;
        if (NextCodePoint(bytes, length, c)) return true;
        *length = 1;  // a byte that begins no character
        return false;
    }
    auto first = static_cast<unsigned char>(bytes[0]);
    bool pair = page.IsLeadByte(first) && bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) >= LowestTrailByte;
    *length = pair ? 2 : 1;
    if (const Amendment* a = AmendmentAt(page.number, bytes)) {
        *length = a->bytes.size();
        *c = a->character;
        return true;
    }
    if (first < 0x80) {
        *c = first;
        return true;
    }
    if (page.IsLeadByte(first) && !pair) return false;  // a lead byte without its trail byte
    return platform::DecodeCharacter(page.number, bytes.substr(0, *length), c);
}

// The bytes of one character outside ASCII, or "" with `error` set. Only a
// byte sequence that reads back as the same character counts: glibc writes
// '¥' as '\' in 932 and decomposes Vietnamese letters in 1258, and Windows
// does neither.
std::string EncodeOne(const CodePage& page, char32_t c, std::string* error) {
    std::string where = "code page " + std::to_string(page.number);
    if (IsC1Control(c)) {
        *error = "holds " + DescribeCodePoint(c) + ", a control character";
        return "";
    }
    if (IsPrivateUse(c)) {
        *error = "holds " + DescribeCodePoint(c) + ", a private-use character, which " +
                 (page.IsUtf8() ? "looks different on every machine" : "has no fixed byte in " + where);
        return "";
    }
    if (page.IsUtf8()) {
        std::string bytes;
        AppendUtf8(&bytes, c);
        return bytes;
    }
    const Amendment* amended = AmendmentFor(page.number, c);
    std::string bytes = amended ? std::string(amended->bytes) : platform::EncodeCharacter(page.number, c);
    size_t length = 0;
    char32_t back = 0;
    bool fits = !bytes.empty() && DecodeOne(page, bytes, &length, &back) && length == bytes.size() && back == c;
    if (!fits) {
        *error = "holds " + DescribeCodePoint(c) + ", which " + where + CannotRepresent;
        return "";
    }
    return bytes;
}

// What the stub does with the ASCII bytes it acts on in a path: '\' and '/'
// split it, the rest make it refuse the path. Of these, only '\' and '|' lie
// in the trail byte ranges of today's double-byte code pages.
struct StubByte {
    char byte;
    const char* role;
};
constexpr StubByte StubBytes[] = {
    {'\\', "a folder separator"},
    {'/', "a folder separator"},
    {':', "a drive or stream colon, which it refuses in names"},
    {',', "a character its folder creation refuses"},
    {'*', "a character its folder creation refuses"},
    {'?', "a character its folder creation refuses"},
    {'"', "a character its folder creation refuses"},
    {'<', "a character its folder creation refuses"},
    {'>', "a character its folder creation refuses"},
    {'|', "a character its folder creation refuses"},
};

std::string HexBytes(std::string_view bytes) {
    std::string text;
    for (char b : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : " ", static_cast<unsigned char>(b));
        text += hex;
    }
    return text;
}

}  // namespace

const CodePage* FindCodePage(int number) {
    for (size_t i = 0; i < CodePageCount; ++i)
        if (CodePages[i].number == number) return &CodePages[i];
    return nullptr;
}

const CodePage* FindCodePage(std::string_view name) {
    std::string folded;
    for (char c : name) folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (folded == "utf-8" || folded == "utf8") return FindCodePage(CodePage::Utf8CodePage);
    int number = 0;
    for (char c : folded) {
        if (c < '0' || c > '9' || number > 99999) return nullptr;
        number = number * 10 + (c - '0');
    }
    return folded.empty() ? nullptr : FindCodePage(number);
}

bool IsCodePageRefusal(std::string_view message) {
    return message.find(CannotRepresent) != std::string_view::npos || message.find(ByteByByte) != std::string_view::npos;
}

bool IsUtf8ActiveCodePage(std::string_view value) {
    std::string folded;
    for (char c : value) folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return folded == "UTF-8";
}

std::string KnownCodePages() {
    std::string list;
    for (size_t i = 0; i < CodePageCount; ++i)
        list += (i ? ", " : "") + (CodePages[i].IsUtf8() ? std::string("utf-8") : std::to_string(CodePages[i].number));
    return list;
}

std::string FindMisreadTrailByte(std::string_view path, const CodePage& page) {
    if (!page.IsDoubleByte()) return "";  // no character of two bytes or more has an ASCII byte
    for (size_t at = 0; at < path.size();) {
        size_t length = 0;
        char32_t c = 0;
        bool known = DecodeOne(page, path.substr(at), &length, &c);
        for (const StubByte& s : StubBytes) {
            if (length != 2 || path[at + 1] != s.byte) continue;
            std::string written = HexBytes(path.substr(at, 2));
            return "holds " + (known ? DescribeCodePoint(c) + ", which code page " + std::to_string(page.number) +
                                           " writes as " + written
                                     : "the bytes " + written) +
                   "; the stub, " + std::string(ByteByByte) + ", takes " + HexBytes(path.substr(at + 1, 1)) + " for '" +
                   s.byte + "', " + s.role;
        }
        at += length;
    }
    return "";
}

bool EncodeToCodePage(std::string_view utf8, const CodePage& page, std::string* out, std::string* error,
                      TextUse use) {
    out->clear();
    size_t at = 0;
    while (at < utf8.size()) {
        char32_t c;
        if (!NextCodePoint(utf8, &at, &c)) {
            *error = "is not valid UTF-8 (byte " + std::to_string(at) + ")";
            return false;
        }
        if (c < 0x80) {
            *out += static_cast<char>(c);
            continue;
        }
        std::string bytes = EncodeOne(page, c, error);
        if (bytes.empty()) return false;
        *out += bytes;
    }
    if (use == TextUse::Path) {
        std::string misread = FindMisreadTrailByte(*out, page);
        if (!misread.empty()) {
            *error = misread;
            return false;
        }
    }
    return true;
}

std::string DecodeFromCodePage(std::string_view bytes, const CodePage& page) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        size_t length = 0;
        char32_t c = 0;
        bool shown = DecodeOne(page, bytes.substr(at), &length, &c) && !IsC1Control(c) && !IsPrivateUse(c);
        AppendUtf8(&out, shown ? c : 0xFFFD);
        at += length;
    }
    return out;
}

}  // namespace sfxtools
