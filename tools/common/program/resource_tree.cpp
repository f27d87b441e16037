#include "common/program/resource_tree.h"

#include <algorithm>
#include <map>

namespace sfxtools {

namespace {

constexpr uint32_t HighBit = 0x80000000;
constexpr char SharedEntriesText[] = "its paths share directories and reach more entries than the section holds";
constexpr char SharedBytesText[] = "its paths share names or data that come to more bytes than the image holds";
constexpr size_t DirectorySize = 16, EntrySize = 8, DataEntrySize = 16, DataAlignment = 8;

uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A directory may share a subdirectory among several entries, and a tree
// may share one subtree among all its paths: 125 types, each leading to the
// same 125 names, each to the same 125 languages, make two million paths of
// a few kilobytes. The walk copies per path, so it counts what it visits and
// what it copies, and refuses a tree that reaches more than a tree without
// sharing could hold: one entry per 8 bytes of the section, and names and
// data no larger than the image. Every tree a resource compiler writes stays
// below both. (The depth is fixed: type, name, language, each level a
// directory but the last.)
struct Reader {
    std::span<const uint8_t> section;  // the resource section's raw bytes
    uint32_t rva;
    std::string* error;
    size_t entriesLeft;  // entries the walk may still visit
    size_t bytesLeft;    // bytes of names and data it may still copy

    bool Fail(const std::string& what) {
        *error = "damaged resource directory: " + what;
        return false;
    }
    bool Spend(size_t* left, size_t amount, const char* what) {
        if (amount > *left) return Fail(what);
        *left -= amount;
        return true;
    }
    bool Has(size_t at, size_t size) const { return at <= section.size() && size <= section.size() - at; }

    // The (key, target) entries of the directory at `at`.
    bool Entries(size_t at, std::vector<std::pair<ResourceKey, uint32_t>>* out) {
        if (!Has(at, DirectorySize)) return Fail("a directory lies outside the section");
        size_t count = size_t{Get16(section, at + 12)} + Get16(section, at + 14);
        if (!Has(at + DirectorySize, count * EntrySize)) return Fail("a directory's entries lie outside the section");
        if (!Spend(&entriesLeft, count, SharedEntriesText)) return false;
        for (size_t i = 0; i < count; ++i) {
            size_t entry = at + DirectorySize + i * EntrySize;
            uint32_t name = Get32(section, entry), target = Get32(section, entry + 4);
            ResourceKey key;
            if (name & HighBit) {
                size_t text = name & ~HighBit;
                if (!Has(text, 2) || !Has(text + 2, 2 * size_t{Get16(section, text)}))
                    return Fail("a name lies outside the section");
                if (!Spend(&bytesLeft, 2 * size_t{Get16(section, text)}, SharedBytesText)) return false;
                for (size_t c = 0; c < Get16(section, text); ++c)
                    key.text += static_cast<char16_t>(Get16(section, text + 2 + 2 * c));
                if (key.text.empty()) return Fail("an empty name");
            } else {
                if (name > 0xFFFF) return Fail("a number above 65535");
                key.id = static_cast<uint16_t>(name);
            }
            out->emplace_back(std::move(key), target);
        }
        return true;
    }
};

}  // namespace

ResourceKey ResourceKey::Named(const std::string& ascii) {
    ResourceKey key;
    for (char c : ascii) key.text += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return key;
}

bool ResourceKey::operator<(const ResourceKey& other) const {
    bool named = !text.empty(), otherNamed = !other.text.empty();
    if (named != otherNamed) return named;
    return named ? text < other.text : id < other.id;
}

std::string ResourceKey::Show() const {
    if (text.empty()) return "#" + std::to_string(id);
    std::string shown;
    for (char16_t c : text) shown += c < 0x80 ? static_cast<char>(c) : '?';
    return shown;
}

bool ReadResources(std::span<const uint8_t> image, const PeHeaders& headers, std::vector<Resource>* resources,
                   std::string* error) {
    resources->clear();
    std::string none;
    std::optional<ResourceArea> area = ResourceSection(headers, &none);
    const PeSection* section = area ? &*area : nullptr;
    if (!section) {
        // An image without resources has none to read; one whose resources
        // are followed by other sections or bytes still has them read.
        if (headers.directories.size() <= DirectoryResources || !headers.directories[DirectoryResources].first)
            return true;
        section = headers.SectionOf(headers.directories[DirectoryResources].first);
        if (!section) {
            *error = none;
            return false;
        }
    }
    std::span<const uint8_t> bytes = image.subspan(
        section->rawOffset, std::min(section->rawSize, section->virtualSize ? section->virtualSize : section->rawSize));
    Reader r{bytes, section->rva, error, bytes.size() / EntrySize, image.size()};
    size_t root = headers.directories[DirectoryResources].first - section->rva;
    std::vector<std::pair<ResourceKey, uint32_t>> types;
    if (!r.Entries(root, &types)) return false;
    for (auto& [type, typeTarget] : types) {
        std::vector<std::pair<ResourceKey, uint32_t>> names;
        if (!(typeTarget & HighBit)) return r.Fail("a type without a directory");
        if (!r.Entries(root + (typeTarget & ~HighBit), &names)) return false;
        for (auto& [name, nameTarget] : names) {
            std::vector<std::pair<ResourceKey, uint32_t>> languages;
            if (!(nameTarget & HighBit)) return r.Fail("a name without a directory");
            if (!r.Entries(root + (nameTarget & ~HighBit), &languages)) return false;
            for (auto& [language, dataEntry] : languages) {
                size_t at = root + dataEntry;
                if ((dataEntry & HighBit) || !language.text.empty() || !r.Has(at, DataEntrySize))
                    return r.Fail("a language without data");
                uint32_t dataRva = Get32(r.section, at), size = Get32(r.section, at + 4);
                int64_t offset = headers.OffsetOf(dataRva, size);
                if (offset < 0) return r.Fail("data outside the file");
                // The keys are copied with every resource, the data too.
                if (!r.Spend(&r.bytesLeft, size_t{size} + 2 * (type.text.size() + name.text.size()), SharedBytesText))
                    return false;
                resources->push_back(
                    {type, name, language.id, {image.begin() + offset, image.begin() + offset + size}});
            }
        }
    }
    return true;
}

std::vector<uint8_t> BuildResourceSection(const std::vector<Resource>& resources, uint32_t rva) {
    // type -> name -> language -> index into `resources`
    std::map<ResourceKey, std::map<ResourceKey, std::map<uint16_t, size_t>>> tree;
    for (size_t i = 0; i < resources.size(); ++i) tree[resources[i].type][resources[i].name][resources[i].language] = i;

    // Sizes first: directories, then data entries, then names, then data.
    size_t directories = DirectorySize + EntrySize * tree.size(), dataEntries = 0, names = 0;
    std::map<std::u16string, size_t> nameAt;
    auto addName = [&](const ResourceKey& key) {
        if (!key.text.empty() && !nameAt.count(key.text)) {
            nameAt[key.text] = names;
            names += AlignUp(2 + 2 * key.text.size(), 2);
        }
    };
    for (auto& [type, byName] : tree) {
        addName(type);
        directories += DirectorySize + EntrySize * byName.size();
        for (auto& [name, byLanguage] : byName) {
            addName(name);
            directories += DirectorySize + EntrySize * byLanguage.size();
            dataEntries += DataEntrySize * byLanguage.size();
        }
    }
    size_t namesStart = directories + dataEntries;
    size_t dataStart = AlignUp(namesStart + names, DataAlignment), dataEnd = dataStart;
    std::vector<size_t> dataAt(resources.size());
    for (auto& [type, byName] : tree)
        for (auto& [name, byLanguage] : byName)
            for (auto& [language, index] : byLanguage) {
                dataAt[index] = dataEnd;
                dataEnd = AlignUp(dataEnd + resources[index].data.size(), DataAlignment);
            }
    std::vector<uint8_t> out(dataEnd, 0);
    for (auto& [text, at] : nameAt) {
        Put16(out, namesStart + at, static_cast<uint16_t>(text.size()));
        for (size_t c = 0; c < text.size(); ++c) Put16(out, namesStart + at + 2 + 2 * c, text[c]);
    }
    size_t nextDirectory = 0, nextDataEntry = directories;
    // Writes one directory header for `count` entries, named ones first.
    auto directory = [&](size_t namedCount, size_t count) {
        size_t at = nextDirectory;
        Put16(out, at + 12, static_cast<uint16_t>(namedCount));
        Put16(out, at + 14, static_cast<uint16_t>(count - namedCount));
        nextDirectory += DirectorySize + EntrySize * count;
        return at + DirectorySize;
    };
    auto keyValue = [&](const ResourceKey& key) {
        return key.text.empty() ? uint32_t{key.id} : HighBit | static_cast<uint32_t>(namesStart + nameAt[key.text]);
    };
    auto namedIn = [](const auto& map) {
        return static_cast<size_t>(
            std::count_if(map.begin(), map.end(), [](const auto& e) { return !e.first.text.empty(); }));
    };
    // Breadth first: the root, every type's directory, every name's directory.
    size_t entry = directory(namedIn(tree), tree.size());
    std::vector<std::pair<size_t, const std::map<ResourceKey, std::map<uint16_t, size_t>>*>> typeDirectories;
    for (auto& [type, byName] : tree) {
        Put32(out, entry, keyValue(type));
        Put32(out, entry + 4, HighBit | static_cast<uint32_t>(nextDirectory));
        typeDirectories.emplace_back(directory(namedIn(byName), byName.size()), &byName);
        entry += EntrySize;
    }
    for (auto& [typeEntry, byName] : typeDirectories) {
        size_t at = typeEntry;
        for (auto& [name, byLanguage] : *byName) {
            Put32(out, at, keyValue(name));
            Put32(out, at + 4, HighBit | static_cast<uint32_t>(nextDirectory));
            size_t languageEntry = directory(0, byLanguage.size());
            for (auto& [language, index] : byLanguage) {
                Put32(out, languageEntry, language);
                Put32(out, languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
                Put32(out, nextDataEntry, rva + static_cast<uint32_t>(dataAt[index]));
                Put32(out, nextDataEntry + 4, static_cast<uint32_t>(resources[index].data.size()));
                std::copy(resources[index].data.begin(), resources[index].data.end(), out.begin() + dataAt[index]);
                nextDataEntry += DataEntrySize;
                languageEntry += EntrySize;
            }
            at += EntrySize;
        }
    }
    // The last datum needs no padding behind it.
    size_t used = resources.empty() ? dataEnd : 0;
    for (size_t i = 0; i < resources.size(); ++i) used = std::max(used, dataAt[i] + resources[i].data.size());
    out.resize(std::max(used, namesStart + names));
    return out;
}

const Resource* FindResource(const std::vector<Resource>& resources, const ResourceKey& type, const ResourceKey& name) {
    for (const Resource& r : resources)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

}  // namespace sfxtools
