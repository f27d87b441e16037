/*
 * Builds a Windows version resource from option texts, and reads one back into fields that can
 * build it again. Both directions share one layout: nested nodes with a six-byte header and a key,
 * then a value or children or both, aligned to four bytes. A single table of rows ties the
 * resource's keys to fields and options, and building, cost reporting, recovery and merging all
 * walk it. For a rebuild the steps chain: parse the bytes, recover the fields, lay newly given
 * ones over them, build. A file version that merely follows from the product version is left unset
 * on the way, so it is derived afresh.
 */
#include "common/program/version_resource.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/text/utf8.h"

namespace sfxtools {

namespace {

using Version = std::array<uint16_t, 4>;

constexpr uint32_t FixedSignature = 0xFEEF04BD, FixedStructVersion = 0x00010000;
constexpr uint32_t FileFlagsMask = 0x3F, OsNtWindows32 = 0x00040004, TypeApplication = 1;
constexpr size_t FixedSize = 52;
// The key spells the language and then the code page in hex, 0409 and 04B0. TranslationValue holds
// the same pair with the language in its low half, so Put32 writes the bytes 09 04 B0 04. The two
// must change together.
constexpr char Translation[] = "040904B0";         // the key of the one string table
constexpr uint32_t TranslationValue = 0x04B00409;  // US English (0x0409), Unicode (1200)

// Every text of the string table, in the alphabetical order of the keys,
// which is how the resource keeps them.
struct TextRow {
    const char* key;
    const char* option;                                // nullptr: no option gives it
    std::optional<std::string> VersionFields::*field;  // nullptr: FileVersion, made from the versions
};
// BuildVersionResource writes the rows as they stand here, so a new one belongs at its place in
// the key order. A row with a field but no option is charged to OutputOption by VersionTextCosts
// and dropped by VersionFieldsOf. Test `field` for null before applying it: a null member pointer
// cannot be dereferenced.
constexpr TextRow TextRows[] = {
    {"CompanyName", "--company", &VersionFields::company},
    {"FileDescription", "--description", &VersionFields::description},
    {"FileVersion", nullptr, nullptr},
    {"InternalName", nullptr, &VersionFields::internalName},
    {"LegalCopyright", "--copyright", &VersionFields::copyright},
    {"OriginalFilename", nullptr, &VersionFields::originalFilename},
    {"ProductName", "--product-name", &VersionFields::productName},
    {"ProductVersion", "--product-version", &VersionFields::productVersion},
};
// What gives OriginalFilename and InternalName, for messages.
constexpr char OutputOption[] = "the program's file name (-o)";

// Conversion ends where NextCodePoint first returns false, and the rest of the text is left out.
// BuildVersionResource checks the field texts with IsValidUtf8 before it gets here, so none is cut
// short there.
std::u16string Utf16(std::string_view text) {
    std::u16string out;
    size_t at = 0;
    char32_t c;
    while (at < text.size() && NextCodePoint(text, &at, &c)) {
        // Above 16 bits a code point becomes a surrogate pair: U+1F600 leaves 0xF600, whose upper
        // bits give 0xD83D and whose low ten bits give 0xDE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate directly followed by a low one is joined, and ++i then consumes
        // the second unit. A lone surrogate goes to AppendUtf8 as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        AppendUtf8(&out, c);
    }
    return out;
}

// Up to four numbers separated by dots at the start of `text`; the rest
// (such as " beta") is left. False when it does not start with a number.
bool LeadingVersion(const std::string& text, Version* version, size_t* used) {
    *version = {};
    size_t at = 0;
    for (size_t part = 0; part < 4; ++part) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (ec != std::errc() || value > 0xFFFF) return part > 0;
        (*version)[part] = static_cast<uint16_t>(value);
        at = end - text.data();
        *used = at;
        // A dot counts only with a digit behind it, so "1." and "1.x" both leave `used` at 1, and
        // a caller can tell from `used` that something was left over.
        if (at + 1 >= text.size() || text[at] != '.' || text[at + 1] < '0' || text[at + 1] > '9') break;
        ++at;
    }
    return true;
}

std::string Show(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// One node of the resource: length, value length, type, key, value, children.
class Node {
public:
    // `text` becomes the type word, from which ParseNode decides whether the value length counts
    // characters or bytes.
    Node(const std::u16string& key, bool text) {
        Put16(0);  // length, set by Finish
        Put16(0);  // value length
        Put16(text ? 1 : 0);
        PutText(key);
    }
    void Value(const std::vector<uint8_t>& bytes, uint16_t length) {
        Pad();
        Set16(2, length);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void TextValue(const std::u16string& value) {
        Pad();
        Set16(2, static_cast<uint16_t>(value.size() + 1));  // in characters, with the NUL
        PutText(value);
    }
    // The child's bytes are copied in as they are now, so a child must have its own value and
    // children before it is added; later changes to it do not reach the parent.
    void Child(const Node& child) {
        Pad();
        std::vector<uint8_t> bytes = child.Finish();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    // The length goes into a copy, so a node can be finished more than once. It leaves out any
    // padding behind the node, which the parent's next Pad adds.
    std::vector<uint8_t> Finish() const {
        std::vector<uint8_t> bytes = bytes_;
        bytes[0] = static_cast<uint8_t>(bytes.size());
        bytes[1] = static_cast<uint8_t>(bytes.size() >> 8);
        return bytes;
    }

private:
    void Put16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Set16(size_t at, uint16_t v) {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void PutText(const std::u16string& text) {
        for (char16_t c : text) Put16(c);
        Put16(0);
    }
    // Offsets count from this node's own start. Because Child pads the parent first, every node
    // also starts at a multiple of four in the whole resource, which is what ParseNode's Align4
    // relies on.
    void Pad() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<uint8_t> bytes_;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Neither reader checks bounds; callers compare the offset with a node's end or limit first.
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// The parts of one node read back: its key, value and children's span.
struct ReadNode {
    std::u16string key;
    size_t value = 0, valueLength = 0, children = 0, end = 0;
    bool text = false;
};

// Reads the node at `at`, which must end by `limit`; `limit` itself may not exceed the span.
// Callers pass the parent's end, so a child cannot reach out of its parent.
bool ParseNode(std::span<const uint8_t> b, size_t at, size_t limit, ReadNode* node) {
    if (at + 6 > limit) return false;
    size_t length = Get16(b, at);
    // The minimum of six bytes also guarantees that loops stepping from node to node move forward.
    if (length < 6 || at + length > limit) return false;
    node->end = at + length;
    node->valueLength = Get16(b, at + 2);
    node->text = Get16(b, at + 4) == 1;
    node->key.clear();
    size_t p = at + 6;
    for (; p + 2 <= node->end && Get16(b, p); p += 2) node->key += static_cast<char16_t>(Get16(b, p));
    node->value = Align4(p + 2);
    size_t valueBytes = node->text ? 2 * node->valueLength : node->valueLength;
    // A value length that overstates the node is cut off here for the children only; code reading
    // the value must check against `end` itself.
    node->children = std::min(node->end, Align4(node->value + valueBytes));
    return node->value <= node->end;
}

// The string node of one text: its key and value in UTF-16.
Node TextNode(const std::string& key, const std::string& value) {
    Node text(Utf16(key), true);
    text.TextValue(Utf16(value));
    return text;
}

// What one text adds to the resource: its node and the padding behind it.
size_t TextCost(const std::string& key, const std::string& value) { return Align4(TextNode(key, value).Finish().size()); }

// The FileVersion text: the product version as given when it gives the
// numbers, else the numbers.
std::string FileVersionText(const VersionFields& fields, const Version& fileVersion) {
    return fields.productVersion && !fields.fileVersion ? *fields.productVersion : Show(fileVersion);
}

}  // namespace

bool BuildVersionResource(const VersionFields& fields, std::vector<uint8_t>* resource, std::string* error) {
    for (const TextRow& row : TextRows)
        if (row.field && fields.*row.field && !IsValidUtf8(*(fields.*row.field))) {
            *error = std::string("the text for ") + row.key + " is not UTF-8";
            return false;
        }
    Version fileVersion{}, productVersion{};
    size_t used = 0;
    // `used` must cover the whole text: "1.2.3.4.5" parses four numbers but uses 7 of 9
    // characters, so it is refused.
    if (fields.fileVersion &&
        (!LeadingVersion(*fields.fileVersion, &fileVersion, &used) || used != fields.fileVersion->size())) {
        *error = "--file-version takes up to four numbers from 0 to 65535 separated by dots, not '" +
                 *fields.fileVersion + "'";
        return false;
    }
    // A product version such as "2.1 beta" gives the numbers 2.1.0.0; one
    // without numbers in front gives none, and Windows would show 0.0.0.0.
    bool productNumbers = fields.productVersion && LeadingVersion(*fields.productVersion, &productVersion, &used);
    if (fields.productVersion && !productNumbers && !fields.fileVersion) {
        const std::string& text = *fields.productVersion;
        *error = "the product version '" + text +
                 "' begins with no version number (up to four numbers from 0 to 65535), so it gives no file "
                 "version: give --file-version as well (such as --file-version 1.0), or begin --product-version "
                 "with the numbers (such as '1.0 " + text + "')";
        return false;
    }
    if (!fields.fileVersion) fileVersion = productVersion;

    auto high = [](const Version& v) { return uint32_t{v[0]} << 16 | v[1]; };
    auto low = [](const Version& v) { return uint32_t{v[2]} << 16 | v[3]; };
    // VS_FIXEDFILEINFO, field by field.
    const uint32_t fixedInfo[] = {
        FixedSignature,       FixedStructVersion,
        high(fileVersion),    low(fileVersion),
        high(productVersion), low(productVersion),
        FileFlagsMask,        0,  // no flags: a release build
        OsNtWindows32,        TypeApplication,
        0,                        // no subtype
        0,                    0,  // no date
    };
    static_assert(sizeof fixedInfo == FixedSize);
    std::vector<uint8_t> fixed;
    for (uint32_t v : fixedInfo)
        Put32(fixed, v);

    // Nodes are filled from the inside out, table before strings before root, since Child copies.
    Node table(Utf16(Translation), true);
    for (const TextRow& row : TextRows) {
        if (!row.field)
            table.Child(TextNode(row.key, FileVersionText(fields, fileVersion)));
        else if (fields.*row.field)
            table.Child(TextNode(row.key, *(fields.*row.field)));
    }
    Node strings(u"StringFileInfo", true);
    strings.Child(table);
    Node translation(u"Translation", false);
    std::vector<uint8_t> value;
    Put32(value, TranslationValue);
    translation.Value(value, 4);
    Node variables(u"VarFileInfo", true);
    variables.Child(translation);
    Node root(u"VS_VERSION_INFO", false);
    root.Value(fixed, FixedSize);
    root.Child(strings);
    root.Child(variables);
    *resource = root.Finish();
    return true;
}

std::vector<std::pair<std::string, size_t>> VersionTextCosts(const VersionFields& fields) {
    std::vector<std::pair<std::string, size_t>> costs;
    auto add = [&](const std::string& option, size_t bytes) {
        auto found = std::find_if(costs.begin(), costs.end(), [&](const auto& c) { return c.first == option; });
        // One option can pay for two texts. With only product version "2.1", FileVersion costs 40
        // bytes and ProductVersion 44, so --product-version is listed with 84.
        if (found == costs.end()) costs.emplace_back(option, bytes);
        else found->second += bytes;
    };
    Version fileVersion{};
    size_t used = 0;
    LeadingVersion(fields.fileVersion ? *fields.fileVersion : fields.productVersion.value_or(""), &fileVersion, &used);
    for (const TextRow& row : TextRows) {
        if (!row.field) {
            // Without either version option the text is "0.0.0.0": nothing to shorten.
            if (fields.productVersion || fields.fileVersion)
                add(fields.fileVersion ? "--file-version" : "--product-version",
                    TextCost(row.key, FileVersionText(fields, fileVersion)));
        }
        else if (fields.*row.field)
            add(row.option ? row.option : OutputOption, TextCost(row.key, *(fields.*row.field)));
    }
    // Options of equal cost keep the order in which the rows first named them.
    std::stable_sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return costs;
}

// `info` is cleared first, but a damaged node further in returns false with whatever was read
// before it still there.
bool ReadVersionResource(std::span<const uint8_t> b, VersionInfo* info) {
    *info = {};
    ReadNode root;
    if (!ParseNode(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO" || root.valueLength != FixedSize ||
        root.value + FixedSize > root.end || Get32(b, root.value) != FixedSignature)
        return false;
    auto version = [&](size_t at) {
        uint32_t high = Get32(b, root.value + at), low = Get32(b, root.value + at + 4);
        return Show({static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high), static_cast<uint16_t>(low >> 16),
                     static_cast<uint16_t>(low)});
    };
    // The signature and structure version take the first 8 bytes of the fixed block; each version
    // then takes 8.
    info->fileVersion = version(8);
    info->productVersion = version(16);
    for (size_t at = root.children; at < root.end;) {
        ReadNode block;
        if (!ParseNode(b, at, root.end, &block)) return false;
        if (block.key == u"StringFileInfo")
            for (size_t t = block.children; t < block.end;) {
                ReadNode table;
                if (!ParseNode(b, t, block.end, &table)) return false;
                for (size_t s = table.children; s < table.end;) {
                    ReadNode text;
                    if (!ParseNode(b, s, table.end, &text)) return false;
                    std::u16string value;
                    // The stored length counts the closing NUL, which c + 1 leaves out: "1.0" is
                    // stored as 4 and copies 3 characters. The second test stops at the node's end
                    // if the length claims more.
                    for (size_t c = 0; c + 1 < text.valueLength && text.value + 2 * c + 2 <= text.end; ++c)
                        value += static_cast<char16_t>(Get16(b, text.value + 2 * c));
                    info->texts.emplace_back(Utf8(text.key), Utf8(value));
                    s = Align4(text.end);
                }
                t = Align4(table.end);
            }
        at = Align4(block.end);
    }
    return true;
}


VersionFields VersionFieldsOf(const VersionInfo& info) {
    VersionFields fields;
    std::optional<std::string> fileText;
    for (const auto& [key, value] : info.texts)
        for (const TextRow& row : TextRows)
            if (key == row.key) {
                // Keys outside the table are ignored, and of a key that occurs twice the last
                // value wins.
                if (!row.field) fileText = value;
                else if (row.option) fields.*row.field = value;
            }
    // Built from the product version alone, the file version is made from
    // it again; one that gave no numbers is left for the build to refuse.
    Version derived{};
    size_t used = 0;
    bool fromProduct = fields.productVersion && fileText == fields.productVersion;
    if (fromProduct && LeadingVersion(*fields.productVersion, &derived, &used) && Show(derived) != info.fileVersion)
        fromProduct = false;
    if (!fromProduct && (fileText || info.fileVersion != "0.0.0.0")) fields.fileVersion = info.fileVersion;
    return fields;
}

VersionFields MergeVersionFields(const VersionFields& given, const VersionFields& kept) {
    VersionFields merged = kept;
    for (const TextRow& row : TextRows)
        if (row.field && given.*row.field) merged.*row.field = given.*row.field;
    if (given.fileVersion || given.productVersion) merged.fileVersion = given.fileVersion;
    return merged;
}

}  // namespace sfxtools
