// What a program's resources say, read the same way by both tools: its
// manifest's execution level and code page, its version texts and its icon,
// and the keys under which the stub and the builder keep them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/program/icon_file.h"
#include "common/program/resource_tree.h"
#include "common/program/version_resource.h"

namespace sfxtools {

inline constexpr uint16_t ManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID: the loader's manifest
inline constexpr uint16_t VersionId = 1;   // VS_VERSION_INFO
inline constexpr char MainIconName[] = "MAINICON";

inline const ResourceKey ManifestType{TypeManifest, {}}, VersionType{TypeVersion, {}}, IconType{TypeIcon, {}},
    IconGroupType{TypeIconGroup, {}};

// What a program's resources say, for inspect.
struct ResourceSummary {
    bool manifest = false;
    std::string executionLevel, activeCodePage;  // activeCodePage empty: the system's ANSI code page
    bool version = false;
    VersionInfo versionInfo;
    std::vector<IconImage> mainIcon;
    size_t roomLeft = 0;  // bytes the resources may still grow by
};
// `image` is the stub image (a program's first StubImageSize bytes). False
// with `error` for an image that is no Windows executable.
bool SummarizeResources(std::span<const uint8_t> image, ResourceSummary* summary, std::string* error);
// Whether Windows runs the program in UTF-8 whatever the machine's code page:
// its manifest sets activeCodePage UTF-8. False for an image that is no
// Windows executable; false with `unreadable` (when given) saying why for
// one whose resources cannot be read. `image` may be the whole program.
bool RunsInUtf8(std::span<const uint8_t> image, std::string* unreadable = nullptr);

}  // namespace sfxtools
