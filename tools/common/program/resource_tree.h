// The resource directory of a Windows executable: read into a flat list of
// resources, and built again from one (three levels: type, name, language).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/program/pe_image.h"

namespace sfxtools {

// Resource types the builder handles.
enum ResourceType : uint16_t {
    TypeIcon = 3,
    TypeDialog = 5,
    TypeIconGroup = 14,
    TypeVersion = 16,
    TypeManifest = 24,
};

// A type or name: a number, or a text (stored upper case by resource compilers).
struct ResourceKey {
    uint16_t id = 0;
    std::u16string text;  // non-empty for a named key

    static ResourceKey Named(const std::string& ascii);
    bool operator==(const ResourceKey& other) const { return id == other.id && text == other.text; }
    // Named keys first, in order of their text, then numbers: the order of a
    // resource directory, which Windows searches by halves.
    bool operator<(const ResourceKey& other) const;
    std::string Show() const;  // "MAINICON" or "#1"
};

struct Resource {
    ResourceKey type, name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Every resource of `image`, in directory order. False with `error` for a
// damaged directory.
bool ReadResources(std::span<const uint8_t> image, const PeHeaders& headers, std::vector<Resource>* resources,
                   std::string* error);

// The contents of a resource section at `rva` holding `resources`.
std::vector<uint8_t> BuildResourceSection(const std::vector<Resource>& resources, uint32_t rva);

// The first resource of this type and name (any language), or nullptr.
const Resource* FindResource(const std::vector<Resource>& resources, const ResourceKey& type, const ResourceKey& name);

}  // namespace sfxtools
