// The version resource (VS_VERSIONINFO): what Explorer's Details tab and
// GetFileVersionInfo show. Texts are given in UTF-8 and stored in UTF-16,
// as Windows stores them, under the translation US English, Unicode.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sfxbuild {

struct VersionFields {
    std::optional<std::string> productName, productVersion, company, description, copyright;
    std::optional<std::string> fileVersion;  // numbers: 1, 1.2, 1.2.3 or 1.2.3.4

    bool Any() const { return productName || productVersion || company || description || copyright || fileVersion; }
};

// The resource's bytes. False with `error` for a file version that is not
// numbers, or a text that is not UTF-8.
bool BuildVersionResource(const VersionFields& fields, std::vector<uint8_t>* resource, std::string* error);

// What a version resource holds, for inspect: the fixed file and product
// versions ("1.2.3.4") and the texts (name, UTF-8 value) in stored order.
struct VersionInfo {
    std::string fileVersion, productVersion;
    std::vector<std::pair<std::string, std::string>> texts;
};
bool ReadVersionResource(std::span<const uint8_t> resource, VersionInfo* info);

}  // namespace sfxbuild
