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

namespace sfxtools {

struct VersionFields {
    std::optional<std::string> productName, productVersion, company, description, copyright;
    std::optional<std::string> fileVersion;  // numbers: 1, 1.2, 1.2.3 or 1.2.3.4
    // Not options: the written program's file name, and that name without its
    // extension; they come with the other texts, never alone.
    std::optional<std::string> originalFilename, internalName;

    bool Any() const { return productName || productVersion || company || description || copyright || fileVersion; }
    bool operator==(const VersionFields&) const = default;
};

// The resource's bytes. False with `error` for a file version that is not
// numbers, a product version that gives none (it begins with no number and
// no file version is given), or a text that is not UTF-8.
bool BuildVersionResource(const VersionFields& fields, std::vector<uint8_t>* resource, std::string* error);

// What each option's text adds to the resource, in bytes, largest first:
// (option, bytes), for a resource too big for the room.
std::vector<std::pair<std::string, size_t>> VersionTextCosts(const VersionFields& fields);

// What a version resource holds, for inspect: the fixed file and product
// versions ("1.2.3.4") and the texts (name, UTF-8 value) in stored order.
struct VersionInfo {
    std::string fileVersion, productVersion;
    std::vector<std::pair<std::string, std::string>> texts;
};
bool ReadVersionResource(std::span<const uint8_t> resource, VersionInfo* info);

// The options that build `info` again (a program's resource, read back for a
// rebuild): its texts, and the file version unless the product version gives
// it. OriginalFilename and InternalName are left to the new program's name.
VersionFields VersionFieldsOf(const VersionInfo& info);

// `given` over `kept`: each text an option gives replaces the kept one; a
// kept file version stays only when neither version option is given (the
// file version follows a product version given anew).
VersionFields MergeVersionFields(const VersionFields& given, const VersionFields& kept);

}  // namespace sfxtools
