// A program's own resources: the stub's dialog and icon, its manifest made
// for this program, and what the options add (version texts, the
// publisher's icon), rebuilt into the stub image's resources within
// the room the image has.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/program/icon_file.h"
#include "common/program/resource_summary.h"
#include "common/program/version_resource.h"

namespace sfxtools {

struct ResourceRequest {
    bool admin = false;         // --admin: the manifest requires administrators
    bool utf8CodePage = false;  // the program's code page is UTF-8: the manifest says so
    VersionFields version;      // --product-name, --product-version, ...
    std::string iconFile;       // --icon: replaces MainIcon
    std::vector<IconImage> keptIcon;  // without --icon: a rebuilt program's own icon, in place of MainIcon

    // False when the stub's own resources serve as they are.
    bool Any() const { return admin || utf8CodePage || version.Any() || !iconFile.empty() || !keptIcon.empty(); }
};

// Rewrites the resources of `image`, a stub image of StubImageSize bytes,
// as `request` asks; `*roomLeft` gets the bytes they may still grow by.
// The icon's images are written as PNGs, one a size, 32, 16 and 48 pixels
// first, each kept when it fits; `iconNote` (when given) says which were
// kept and which left out. False with `error` when not even one image fits
// (saying the bytes it needs); the image is then unchanged.
bool RewriteResources(std::vector<uint8_t>& image, const ResourceRequest& request, size_t* roomLeft,
                      std::string* error, std::string* iconNote = nullptr);

}  // namespace sfxtools
