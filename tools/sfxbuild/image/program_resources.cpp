#include "sfxbuild/image/program_resources.h"

#include <algorithm>
#include <tuple>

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

// What the icon's images add to the resource section over none, as
// BuildResourceSection lays them out: per image an entry in the icon type's
// directory, a language directory of one entry and a data entry (48 bytes,
// which keep the data aligned), its data padded to 8 bytes and 14 bytes in
// the group; the icon type's own directory and root entry when no other
// icon has them; the group's growth, padded unless it is the last datum.
struct IconCost {
    bool typeShared = false;  // another icon keeps the icon type's directory
    bool groupLast = false;   // the group is the section's last datum

    size_t Growth(size_t count, size_t paddedData) const {
        if (count == 0) return 0;
        auto pad8 = [](size_t n) { return (n + 7) / 8 * 8; };
        size_t group = groupLast ? 14 * count : pad8(6 + 14 * count) - pad8(6);
        return (typeShared ? 0 : 24) + 48 * count + paddedData + group;
    }
};

// Which of the icon's images fit, the smallest first (the largest are left
// out first): empty when all do, else what to leave out, in one line. The
// section is built once, without the images; their costs are added up in
// one pass over them by size.
std::string IconAdvice(const std::vector<Resource>& without, const std::vector<IconImage>& images, uint32_t rva,
                       size_t capacity) {
    std::vector<Resource> none = without;
    PutIcon(none, {});
    size_t base = BuildResourceSection(none, rva).size();
    auto order = [](const Resource& a, const Resource& b) {
        return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    };
    IconCost cost;
    cost.typeShared = std::any_of(none.begin(), none.end(), [](const Resource& r) { return r.type == IconType; });
    const Resource& last = *std::max_element(none.begin(), none.end(), order);
    cost.groupLast = last.type == IconGroupType && last.name == ResourceKey::Named(MainIconName);
    std::vector<size_t> bySize(images.size());
    for (size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](size_t a, size_t b) { return images[a].data.size() < images[b].data.size(); });
    size_t total = 0, kept = 0, keptBytes = 0, padded = 0;
    for (size_t i : bySize) {
        padded += (images[i].data.size() + 7) / 8 * 8;
        if (base + cost.Growth(kept + 1, padded) > capacity) break;
        keptBytes += images[i].data.size();
        ++kept;
    }
    if (kept == images.size()) return "";
    for (const IconImage& image : images) total += image.data.size();
    size_t fixed = base + cost.Growth(images.size(), 0);
    std::string advice = "the icon's images take " + std::to_string(total) + " bytes; the image has room for " +
                         std::to_string(capacity > fixed ? capacity - fixed : 0);
    const IconImage& firstLeft = images[bySize[kept]];
    if (kept == 0) return advice + " (not even its smallest image fits: " + firstLeft.Describe() + ")";
    return advice + ": keep its " + std::to_string(kept) + " smallest (" + std::to_string(keptBytes) +
           " bytes) and leave out the other " + std::to_string(images.size() - kept) + " (" +
           std::to_string(total - keptBytes) + " bytes), from " + firstLeft.Describe() + " up";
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
