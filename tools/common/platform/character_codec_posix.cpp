#include <iconv.h>

#include <map>
#include <utility>

#include "common/platform/character_codec.h"

namespace sfxtools::platform {

namespace {

// One conversion descriptor per code page and direction, opened on first use
// and kept until the process ends.
class Converters {
public:
    ~Converters() {
        for (auto& [key, cd] : open_)
            if (cd != iconv_t(-1)) iconv_close(cd);
    }
    iconv_t Get(int codePage, bool toCodePage) {
        auto [it, fresh] = open_.emplace(std::pair{codePage, toCodePage}, iconv_t(-1));
        if (fresh) {
            std::string name = "CP" + std::to_string(codePage);
            it->second = toCodePage ? iconv_open(name.c_str(), "UTF-32LE") : iconv_open("UTF-32LE", name.c_str());
        }
        return it->second;
    }

private:
    std::map<std::pair<int, bool>, iconv_t> open_;
};

iconv_t Converter(int codePage, bool toCodePage) {
    static Converters converters;
    return converters.Get(codePage, toCodePage);
}

// Converts all of `in`, then flushes: glibc's 1255 and 1258 converters hold a
// base letter back until they know whether a combining mark follows.
bool Convert(iconv_t cd, std::string_view in, std::string* out) {
    if (cd == iconv_t(-1)) return false;
    char buffer[32];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) ||
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
        return false;
    out->assign(buffer, outPtr);
    return true;
}

}  // namespace

std::string EncodeCharacter(int codePage, char32_t c) {
    const char in[4] = {char(c), char(c >> 8), char(c >> 16), char(c >> 24)};
    std::string out;
    if (!Convert(Converter(codePage, true), {in, 4}, &out)) return "";
    return out;
}

bool DecodeCharacter(int codePage, std::string_view bytes, char32_t* c) {
    // Exactly one character: a lead byte alone is incomplete, a byte that
    // decodes to a base letter and a mark is no single character.
    std::string out;
    if (!Convert(Converter(codePage, false), bytes, &out) || out.size() != 4) return false;
    auto u = [&](int i) { return char32_t(static_cast<unsigned char>(out[i])); };
    *c = u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
    return true;
}

}  // namespace sfxtools::platform
