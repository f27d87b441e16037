/*
 * Turns the texts given as options into the bytes of the stub's configuration fields. Each text
 * passes through Convert, which encodes it in the program's code page and then checks control
 * characters and length; SetRunField adds rules of its own for folders and programs. ComposeFields
 * drives this and gathers errors and warnings in its result instead of stopping at the first, so
 * the caller must look at errors before using the fields.
 */
#include "sfxbuild/text/field_texts.h"

#include "format/config_fields.h"
#include "format/entry_names.h"

namespace sfxtools {

constexpr size_t InfoBlankLead = 10;  // blanks that make the information text count as empty

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone \r, a lone \n and the pair \r\n each become one \r\n: "a\nb\r\nc\r" turns into
        // "a\r\nb\r\nc\r\n".
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // Steps over the \n of a pair, which would otherwise count as a second line break.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// For a UTF-8 text too long for its field: how many characters of each kind
// beyond ASCII in it the field's bytes hold (", that is 21 characters such
// as 'ソ' (3 bytes each)"), so that the publisher knows how far to shorten.
static std::string Utf8Room(const std::string& text, size_t size) {
    // Indexed directly by byte length, so places 0 and 1 stay unused. lengths keeps the order in
    // which the kinds first appear in the text.
    std::string example[5];  // the first character of each length, 2 to 4 bytes
    std::vector<size_t> lengths;
    char32_t c;
    for (size_t at = 0; at < text.size();) {
        size_t start = at;
        // Stops at bytes that do not decode; the hint then rests on the characters before them.
        if (!NextCodePoint(text, &at, &c)) break;
        size_t length = at - start;
        if (length > 1 && example[length].empty()) {
            example[length] = text.substr(start, length);
            lengths.push_back(length);
        }
    }
    std::string room;
    // The division rounds down to whole characters: a field of 64 bytes holds 21 of 3 bytes each,
    // or 32 of 2 bytes each.
    for (size_t i = 0; i < lengths.size(); ++i)
        room += (i == 0 ? ", that is " : i + 1 == lengths.size() ? " or " : ", ") + std::to_string(size / lengths[i]) +
                " characters such as '" + example[lengths[i]] + "' (" + std::to_string(lengths[i]) + " bytes each)";
    return room;
}

// Converts one option's text and checks it: it must fit, and hold only
// characters the field can carry.
static bool Convert(const std::string& option, const std::string& text, size_t size, bool lineBreaks,
                    const CodePage& page, TextUse use, std::string* out, std::vector<std::string>* errors) {
    std::string reason;
    if (!EncodeToCodePage(text, page, out, &reason, use)) {
        errors->push_back(option + " " + reason);
        return false;
    }
    // Checks the encoded bytes, since those are what the field will carry. The cast keeps bytes of
    // 0x80 and above from turning negative and passing for control characters.
    for (char c : *out) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 || u == 0x7F) && !(lineBreaks && (c == '\r' || c == '\n'))) {
            errors->push_back(option + " holds control character " + std::to_string(u) +
                              (lineBreaks ? " (only line breaks are allowed)" : ""));
            return false;
        }
    }
    // The size counts bytes after encoding, so the same text may fit in one code page and not in
    // another.
    if (out->size() > size) {
        errors->push_back(option + " is " + std::to_string(out->size()) +
                          (page.IsUtf8() ? " bytes long in UTF-8; the field holds " + std::to_string(size) + " bytes" +
                                               Utf8Room(*out, size)
                                         : " characters long; the field holds " + std::to_string(size)));
        return false;
    }
    return true;
}

// Falls back when the page cannot express the sign, when nothing comes out, or when the result is
// too long for its field.
std::string TrademarkSignIn(const CodePage& page) {
    std::string sign, lacking;
    if (!EncodeToCodePage(TrademarkSignUtf8, page, &sign, &lacking, TextUse::Display) || sign.empty() ||
        sign.size() > TrademarkSignSize)
        return TrademarkFallback;
    return sign;
}

static bool HasOuterBlanks(const std::string& text) {
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

// Has to run before the other fields are converted: it takes an empty error list for granted, and
// any entry in it keeps the run field from being composed. The checks form a chain, so one option
// yields one complaint at most.
static void SetRunField(const FieldRequest& request, const CodePage& page, ComposedFields* out) {
    std::string text;
    if (request.destination == Destination::Folder) {
        if (request.folder.empty()) out->errors.push_back("--dest is empty (use --here for the program's folder)");
        else if (HasOuterBlanks(request.folder)) out->errors.push_back("--dest begins or ends with a blank");
        else if (Convert("--dest", request.folder, RunTextSize, false, page, TextUse::Path, &text, &out->errors)) {
            // The stub's folder creation refuses any path holding one of these.
            if (char bad = RefusedFolderChar(text.data(), static_cast<u32>(text.size())))
                out->errors.push_back(std::string("--dest holds '") + bad +
                                      "'; the stub cannot create folders in such a path");
        }
    } else if (request.destination == Destination::Setup) {
        if (request.program.empty()) out->errors.push_back("--setup names no program");
        else if (HasOuterBlanks(request.program)) out->errors.push_back("--setup begins or ends with a blank");
        else Convert("--setup", request.program, RunTextSize, false, page, TextUse::Path, &text, &out->errors);
        out->program = text;
    }
    // The run field is left at its current value when the text was refused.
    if (!out->errors.empty()) return;
    char field[RunFieldSize];
    // For a destination other than Folder or Setup the text passed here is empty.
    if (::ComposeRunField(request.destination, request.readme, text.data(), static_cast<u32>(text.size()), field))
        out->fields.runField.assign(field, RunFieldSize);
}

ComposedFields ComposeFields(const FieldRequest& request, const CodePage& page, const stubimage::Fields& current) {
    ComposedFields out;
    // Begins with the stub's present values, so the information and banner texts keep them when
    // the request names none or the new text is refused.
    out.fields = current;
    SetRunField(request, page, &out);
    out.fields.trademarkSign = TrademarkSignIn(page);
    if (request.info) {
        std::string info;
        if (Convert("the information text", WithCrLf(*request.info), InfoTextSize, true, page, TextUse::Display,
                    &info, &out.errors)) {
            out.fields.infoText = info;
            // The position found equals the number of leading blanks: nine pass, ten bring the
            // warning. An empty text gives npos, which would pass for a large number, hence the
            // size test. The text is stored either way.
            if (info.size() > 0 && info.find_first_not_of(' ') >= InfoBlankLead)
                out.warnings.push_back("the information text begins with " + std::to_string(InfoBlankLead) +
                                       " blanks, so the program does not show it at start");
        }
    }
    if (request.banner) {
        std::string banner;
        if (Convert("--banner", *request.banner, BannerTextSize, false, page, TextUse::Display, &banner, &out.errors))
            out.fields.bannerText = banner;
    }
    return out;
}

}  // namespace sfxtools
