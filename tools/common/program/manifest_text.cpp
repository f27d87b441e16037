/*
 * Edits and reads application manifests by plain text search, without an XML parser.
 * ProgramManifest copies the stub's text, then replaces the execution level and inserts the code
 * page element as requested; ReadManifestSettings extracts the same two settings. Both find the
 * level through Between, so the element must be spelled exactly as searched for, with level as its
 * first attribute.
 */
#include "common/program/manifest_text.h"

namespace sfxtools {

namespace {

constexpr char LevelAttribute[] = "level=\"";
constexpr char AsInvoker[] = "asInvoker";
constexpr char SettingsEnd[] = "</windowsSettings>";
// Windows 10 version 1903 and later read this element; earlier versions ignore it.
constexpr char ActiveCodePageUtf8[] =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n";

// The text between `open` and the next `close` after it, or empty.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t* at = nullptr) {
    // `at` is set only when both marks are found.
    size_t start = text.find(open);
    if (start == std::string::npos) return "";
    start += open.size();
    size_t end = text.find(close, start);
    if (end == std::string::npos) return "";
    if (at) *at = start;
    return text.substr(start, end - start);
}

}  // namespace

bool ProgramManifest(const std::string& stubManifest, const ManifestRequest& request, std::string* manifest,
                     std::string* error) {
    *manifest = stubManifest;
    size_t level = 0;
    if (Between(*manifest, std::string("<requestedExecutionLevel ") + LevelAttribute, "\"", &level) != AsInvoker) {
        *error = "the stub's manifest does not request asInvoker";
        return false;
    }
    // sizeof counts the closing NUL, hence the - 1. The new level is longer and shifts the text
    // after it, so later offsets must be searched for afterwards.
    if (request.admin) manifest->replace(level, sizeof AsInvoker - 1, RequireAdministrator);
    if (request.utf8CodePage) {
        size_t end = manifest->find(SettingsEnd);
        if (end == std::string::npos) {
            *error = "the stub's manifest has no windowsSettings";
            return false;
        }
        manifest->insert(end, ActiveCodePageUtf8);
    }
    return true;
}

ManifestSettings ReadManifestSettings(const std::string& manifest) {
    ManifestSettings settings;
    settings.executionLevel = Between(manifest, std::string("<requestedExecutionLevel ") + LevelAttribute, "\"");
    if (settings.executionLevel.empty()) settings.executionLevel = AsInvoker;
    // The inner call leaves the rest of the opening tag and the value, as in ` xmlns="...">UTF-8`.
    // The added "<" gives the outer call an end mark, and it returns UTF-8. Without the element
    // only "<" is searched, and the result is empty.
    settings.activeCodePage = Between(Between(manifest, "<activeCodePage", "</activeCodePage>") + "<", ">", "<");
    return settings;
}

}  // namespace sfxtools
