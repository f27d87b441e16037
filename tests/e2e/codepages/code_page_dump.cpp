// Writes what the tool's code page conversion makes of every character and
// every byte sequence of each code page, so that the Linux build (iconv) and
// the Windows build (the system's own converter) can be compared line by line.
//
//     code_page_dump FOLDER      writes FOLDER/NNN.txt for every code page NNN
//
// "E 20AC 80" is the encoding of U+20AC ("-" when refused); "D 8140 E38080"
// the UTF-8 shown for the bytes 81 40.
#include <cstdio>
#include <string>

#include "common/text/code_page.h"

using namespace sfxtools;

static std::string Hex(const std::string& bytes) {
    std::string text;
    char two[3];
    for (char b : bytes) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(b));
        text += two;
    }
    return text;
}

static bool Dump(const CodePage& page, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string utf8, bytes, error;
        AppendUtf8(&utf8, c);
        bool ok = EncodeToCodePage(utf8, page, &bytes, &error, TextUse::Display);
        std::fprintf(out, "E %04X %s\n", unsigned(c), ok ? Hex(bytes).c_str() : "-");
    }
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = -1; trail <= (page.IsDoubleByte() ? 0xFF : -1); ++trail) {
            std::string bytes(1, char(lead));
            if (trail >= 0) bytes += char(trail);
            std::fprintf(out, "D %s %s\n", Hex(bytes).c_str(), Hex(DecodeFromCodePage(bytes, page)).c_str());
        }
    }
    return std::fclose(out) == 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: code_page_dump FOLDER\n");
        return 1;
    }
    for (size_t i = 0; i < CodePageCount; ++i) {
        std::string path = std::string(argv[1]) + "/" + std::to_string(CodePages[i].number) + ".txt";
        if (!Dump(CodePages[i], path)) {
            std::fprintf(stderr, "code_page_dump: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
