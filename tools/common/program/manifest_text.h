// A program's application manifest, made from the stub's own: the stub's
// manifest holds every setting the programs share (supported Windows
// versions, DPI awareness, common controls), and the options change the
// execution level and the active code page.
#pragma once
#include <string>

namespace sfxtools {

// The execution level --admin gives.
inline constexpr char RequireAdministrator[] = "requireAdministrator";

struct ManifestRequest {
    bool admin = false;         // requireAdministrator instead of asInvoker
    bool utf8CodePage = false;  // <activeCodePage>UTF-8</activeCodePage>: the "A" calls take UTF-8
};

// The stub's manifest with the request applied. False with `error` when
// the stub's manifest lacks what the request changes.
bool ProgramManifest(const std::string& stubManifest, const ManifestRequest& request, std::string* manifest,
                     std::string* error);

// What a manifest says, for inspect: the execution level ("asInvoker" when
// the manifest names none) and the active code page (empty: the system's).
struct ManifestSettings {
    std::string executionLevel, activeCodePage;
};
ManifestSettings ReadManifestSettings(const std::string& manifest);

}  // namespace sfxtools
