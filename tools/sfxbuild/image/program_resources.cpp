#include "sfxbuild/image/program_resources.h"

#include <algorithm>

#include "common/program/manifest_text.h"
#include "common/program/pe_image.h"
#include "common/program/resource_tree.h"
#include "common/text/code_page.h"
#include "common/text/utf8.h"
#include "format/program_layout.h"
#include "sfxbuild/files/option_file.h"
#include "sfxbuild/image/icon_png.h"

namespace sfxtools {

namespace {

void Remove(std::vector<Resource>& resources, const ResourceKey& type, const ResourceKey& name) {
    std::erase_if(resources, [&](const Resource& r) { return r.type == type && r.name == name; });
}

// The program's manifest in place of the stub's.
bool PutManifest(std::vector<Resource>& resources, const ResourceRequest& request, std::string* error) {
    const Resource* stub = FindResource(resources, ManifestType, {ManifestId, {}});
    if (!stub) {
        *error = "the stub has no manifest";
        return false;
    }
    std::string manifest;
    if (!ProgramManifest({stub->data.begin(), stub->data.end()}, {request.admin, request.utf8CodePage}, &manifest,
                         error))
        return false;
    uint16_t language = stub->language;
    Remove(resources, ManifestType, {ManifestId, {}});
    resources.push_back({ManifestType, {ManifestId, {}}, language, {manifest.begin(), manifest.end()}});
    return true;
}

// `images` as MainIcon, in place of the stub's images.
void PutIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    ResourceKey group = ResourceKey::Named(MainIconName);
    uint16_t language = 0;
    if (const Resource* old = FindResource(resources, IconGroupType, group)) {
        language = old->language;
        for (auto& [id, entry] : IconGroupEntries(old->data)) Remove(resources, IconType, {id, {}});
    }
    Remove(resources, IconGroupType, group);
    std::vector<uint16_t> ids;
    for (uint16_t id = 1; ids.size() < images.size(); ++id)
        if (!FindResource(resources, IconType, {id, {}})) ids.push_back(id);
    for (size_t i = 0; i < images.size(); ++i) resources.push_back({IconType, {ids[i], {}}, language, images[i].data});
    resources.push_back({IconGroupType, group, language, BuildIconGroup(images, ids)});
}

// A list for one line of the tool's output: the first few items, then how
// many more (an icon file may hold thousands of images).
std::string ShortList(const std::vector<std::string>& items) {
    constexpr size_t Shown = 4;
    std::string list;
    for (size_t i = 0; i < items.size() && i < Shown; ++i) list += (i ? "; " : "") + items[i];
    if (items.size() > Shown) list += "; and " + std::to_string(items.size() - Shown) + " more";
    return list;
}

// Why an icon of which not even the smallest image fits is refused: what its
// images take, and the room left for them once their entries in the
// resource directory and the group are counted (the section built with the
// images' data left out).
std::string IconAdvice(const std::vector<Resource>& without, const std::vector<IconImage>& images, uint32_t rva,
                       size_t capacity) {
    std::vector<IconImage> entriesOnly = images;
    size_t total = 0;
    for (IconImage& image : entriesOnly) {
        total += image.data.size();
        image.data.clear();
    }
    std::vector<Resource> trial = without;
    PutIcon(trial, entriesOnly);
    size_t fixed = BuildResourceSection(trial, rva).size();
    const IconImage& smallest = *std::min_element(
        images.begin(), images.end(), [](const IconImage& a, const IconImage& b) { return a.data.size() < b.data.size(); });
    return "the icon's images take " + std::to_string(total) + " bytes; the image has room for " +
           std::to_string(capacity > fixed ? capacity - fixed : 0) + " (not even its smallest image fits: " +
           smallest.Describe() + ")";
}

// The version resource does not fit: which options' texts take the bytes,
// the largest first, so that the publisher knows what to shorten.
std::string VersionAdvice(const VersionFields& version, size_t size, size_t capacity) {
    std::string advice = "the resources take " + std::to_string(size) + " bytes; the image has room for " +
                         std::to_string(capacity) + " (" + std::to_string(size - capacity) +
                         " too many): shorten the version texts, of which ";
    auto costs = VersionTextCosts(version);
    for (size_t i = 0; i < costs.size(); ++i)
        advice += (i == 0 ? "" : i + 1 == costs.size() ? " and " : ", ") + costs[i].first + " takes " +
                  std::to_string(costs[i].second) + " bytes";
    return advice;
}

}  // namespace

bool RewriteResources(std::vector<uint8_t>& image, const ResourceRequest& request, size_t* roomLeft,
                      std::string* error, std::string* iconNote) {
    PeHeaders headers;
    std::vector<Resource> resources;
    if (!ReadPeHeaders(image, &headers, error)) return false;
    std::optional<ResourceArea> found = ResourceSection(headers, error);
    if (!found || !ReadResources(image, headers, &resources, error) || !PutManifest(resources, request, error))
        return false;
    uint32_t rva = found->rva;
    size_t capacity = ResourceCapacity(headers, image.size());
    if (request.version.Any()) {
        std::vector<uint8_t> version;
        if (!BuildVersionResource(request.version, &version, error)) return false;
        Remove(resources, VersionType, {VersionId, {}});
        resources.push_back({VersionType, {VersionId, {}}, 0, version});
    }
    std::vector<IconImage> images = request.keptIcon;
    std::vector<std::string> dropped;
    if (!request.iconFile.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadOptionFile("--icon", request.iconFile, IconFileLimit, &bytes, error)) return false;
        if (!ReadIconFile(bytes, &images, error)) {
            *error = request.iconFile + ": " + *error;
            return false;
        }
        // Re-encoded as PNG, one image a size, in the order Windows needs
        // them; a kept icon is in that form already.
        images = FitIconImages(images, &dropped);
    }
    if (!images.empty()) {
        // Taken for as long as they fit: an image that does not fit is left
        // out and a smaller one after it may still go in. One image a size
        // bounds the trials.
        std::vector<IconImage> kept;
        std::vector<Resource> without = resources;
        for (const IconImage& image : images) {
            std::vector<Resource> trial = without;
            kept.push_back(image);
            PutIcon(trial, kept);
            if (BuildResourceSection(trial, rva).size() > capacity) {
                kept.pop_back();
                dropped.push_back(image.Describe() + " (no room)");
            }
        }
        if (kept.empty()) {
            const std::string& source = request.iconFile.empty() ? "the kept icon" : request.iconFile;
            *error = source + ": " + IconAdvice(without, images, rva, capacity);
            return false;
        }
        PutIcon(resources, kept);
        if (iconNote) {
            std::vector<std::string> keptNames;
            for (const IconImage& image : kept) keptNames.push_back(image.Describe());
            *iconNote = "the icon keeps " + ShortList(keptNames);
            if (!dropped.empty()) *iconNote += "; leaves out " + ShortList(dropped);
        }
    }
    std::vector<uint8_t> section = BuildResourceSection(resources, rva);
    if (section.size() > capacity && request.version.Any()) {
        *error = VersionAdvice(request.version, section.size(), capacity);
        return false;
    }
    std::vector<uint8_t> rewritten = image;
    if (!ReplaceResourceSection(rewritten, section, error)) return false;
    image = std::move(rewritten);
    *roomLeft = capacity - section.size();
    return true;
}

}  // namespace sfxtools
