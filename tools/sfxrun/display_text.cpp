/*
 * Converts text between a Windows code page and UTF-8 with iconv, opening and closing a converter
 * on each call. The two directions treat failure differently: ToUtf8 escapes the bad byte and goes
 * on, while FromUtf8 gives up and returns its input whole.
 */
#include "display_text.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>

namespace sfxrun {

namespace {

// The C library's name for a Windows code page; it has no CP65001.
std::string IconvName(int codePage) { return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage); }

iconv_t OpenFrom(int codePage) { return iconv_open("UTF-8", IconvName(codePage).c_str()); }

}  // namespace

std::string FromUtf8(const std::string& text, int codePage) {
    iconv_t cd = iconv_open(IconvName(codePage).c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out(text.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* next = out.data();
    size_t inLeft = text.size(), room = out.size();
    size_t done = iconv(cd, &in, &inLeft, &next, &room);
    iconv_close(cd);
    // A failure part way drops what was converted so far, so the caller gets all of the text or
    // none of it converted.
    if (done == static_cast<size_t>(-1)) return text;
    // Room now counts the unused bytes: 5 letters get a buffer of 14, leave 9 and give a length of
    // 5.
    out.resize(out.size() - room);
    return out;
}

// Opens the same direction as ToUtf8, so a page accepted here is one ToUtf8 can open.
bool KnownCodePage(int codePage) {
    iconv_t cd = OpenFrom(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::string ToUtf8(const std::string& text, int codePage) {
    iconv_t cd = OpenFrom(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char buffer[256];
        char* next = buffer;
        size_t room = sizeof buffer;
        size_t done = iconv(cd, &in, &inLeft, &next, &room);
        out.append(buffer, static_cast<size_t>(next - buffer));
        // E2BIG means only that the buffer is full; the next pass goes on from where the input
        // pointer stopped.
        if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A byte without a meaning in this code page (or a cut-off pair).
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*in));
        out += hex;
        ++in;
        --inLeft;
        // Returns the converter to its initial state before it goes on behind the skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace sfxrun
