#include "platform/linux/name_case.h"

#include <iconv.h>

#include <map>

#include "format/upper_case.h"
#include "platform/linux/fake.h"

namespace fakewin {
namespace {

// A byte that does not decode stands for itself, as U+DC00 plus its value:
// no decoded name holds a lone surrogate, so it matches only that byte.
constexpr char32_t StrayByte = 0xDC00;

void DecodeUtf8(std::string_view name, std::u32string* out) {
    for (size_t at = 0; at < name.size();) {
        auto b = static_cast<unsigned char>(name[at]);
        int length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        int taken = 1;
        while (length > 1 && taken < length && at + taken < name.size() &&
               (static_cast<unsigned char>(name[at + taken]) & 0xC0) == 0x80)
            c = (c << 6) | (name[at + taken++] & 0x3F);
        bool whole = length > 0 && taken == length && !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF &&
                     c >= (length == 3 ? 0x800u : length == 4 ? 0x10000u : 0u);
        if (!whole) {
            out->push_back(StrayByte + b);
            ++at;
            continue;
        }
        out->push_back(c);
        at += taken;
    }
}

// One descriptor per code page, opened on first use and kept until the
// process ends.
class Decoders {
public:
    ~Decoders() {
        for (auto& [page, cd] : open_)
            if (cd != iconv_t(-1)) iconv_close(cd);
    }
    iconv_t Get(UINT codePage) {
        auto [it, fresh] = open_.emplace(codePage, iconv_t(-1));
        if (fresh) it->second = iconv_open("UTF-32LE", ("CP" + std::to_string(codePage)).c_str());
        return it->second;
    }

private:
    std::map<UINT, iconv_t> open_;
};

iconv_t Decoder(UINT codePage) {
    static Decoders decoders;
    return decoders.Get(codePage);
}

// Through iconv, a character at a time so that a stray byte costs only itself.
void DecodeCodePage(UINT codePage, std::string_view name, std::u32string* out) {
    iconv_t cd = Decoder(codePage);
    for (size_t at = 0; at < name.size();) {
        auto b = static_cast<unsigned char>(name[at]);
        size_t taken = 0;
        char32_t c = b;
        if (b >= 0x80 && cd != iconv_t(-1)) {
            for (size_t n = 1; n <= 2 && at + n <= name.size() && !taken; ++n) {
                char* in = const_cast<char*>(name.data() + at);
                size_t inLeft = n;
                char32_t decoded[2];
                char* outPtr = reinterpret_cast<char*>(decoded);
                size_t outLeft = sizeof decoded;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1) && inLeft == 0 &&
                    iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != size_t(-1) && outLeft == sizeof decoded - 4) {
                    taken = n;
                    c = decoded[0];
                }
            }
        }
        if (b < 0x80) taken = 1;
        out->push_back(taken ? c : StrayByte + b);
        at += taken ? taken : 1;
    }
}

}  // namespace

std::u32string FoldCase(std::string_view name) {
    std::u32string folded;
    UINT codePage = AnsiCodePage();
    if (codePage == CP_UTF8)
        DecodeUtf8(name, &folded);
    else
        DecodeCodePage(codePage ? codePage : 1252, name, &folded);  // 1252 unless told: Western Windows
    for (char32_t& c : folded)
        if (c < StrayByte || c >= StrayByte + 0x100) c = WindowsUpperCodePoint(c);
    return folded;
}

}  // namespace fakewin
