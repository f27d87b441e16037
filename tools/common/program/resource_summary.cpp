/*
 * Gathers what a program's resources say about it: manifest settings, version information, main
 * icon and the room left for more. SummarizeResources parses the headers, then the resources, and
 * looks up each kind on its own, so a missing one leaves its fields at their defaults. RunsInUtf8
 * builds on it to answer a single question about the code page.
 */
#include "common/program/resource_summary.h"

#include <algorithm>

#include "common/program/manifest_text.h"
#include "common/program/pe_image.h"
#include "common/text/code_page.h"
#include "format/program_layout.h"

namespace sfxtools {

bool RunsInUtf8(std::span<const uint8_t> image, std::string* unreadable) {
    // Only the stub's part of the file is examined; the minimum is needed because first() must not
    // ask for more than the span holds.
    image = image.first(std::min<size_t>(image.size(), StubImageSize));
    PeHeaders headers;
    ResourceSummary summary;
    std::string error;
    // An image without valid headers is a plain no: `unreadable` is set only when the headers
    // parse but the resources do not.
    if (!ReadPeHeaders(image, &headers, &error)) return false;
    if (!SummarizeResources(image, &summary, &error)) {
        if (unreadable) *unreadable = error;
        return false;
    }
    return IsUtf8ActiveCodePage(summary.activeCodePage);
}

bool SummarizeResources(std::span<const uint8_t> image, ResourceSummary* summary, std::string* error) {
    *summary = {};
    PeHeaders headers;
    std::vector<Resource> resources;
    if (!ReadPeHeaders(image, &headers, error) || !ReadResources(image, headers, &resources, error)) return false;
    if (const Resource* manifest = FindResource(resources, ManifestType, {ManifestId, {}})) {
        ManifestSettings settings = ReadManifestSettings({manifest->data.begin(), manifest->data.end()});
        summary->manifest = true;
        summary->executionLevel = settings.executionLevel;
        summary->activeCodePage = settings.activeCodePage;
    }
    if (const Resource* version = FindResource(resources, VersionType, {VersionId, {}}))
        summary->version = ReadVersionResource(version->data, &summary->versionInfo);
    if (const Resource* group = FindResource(resources, IconGroupType, ResourceKey::Named(MainIconName)))
        for (auto& [id, entry] : IconGroupEntries(group->data))
            if (const Resource* icon = FindResource(resources, IconType, {id, {}})) {
                // The entry brings the description and the icon resource of that number the bytes.
                // Entries whose resource is absent are skipped.
                summary->mainIcon.push_back(entry);
                summary->mainIcon.back().data = icon->data;
            }
    size_t used = headers.directories.size() > DirectoryResources ? headers.directories[DirectoryResources].second : 0;
    size_t capacity = ResourceCapacity(headers, image.size());
    // Capacity is 0 when the resources cannot grow, so the unsigned difference would wrap:
    // capacity 0 with 5000 used gives 0.
    summary->roomLeft = capacity > used ? capacity - used : 0;
    return true;
}

}  // namespace sfxtools
