/*
 * Rewrites the manifest, version information and main icon inside a stub image, and reads the same
 * things back for a summary. RewriteResources unpacks the section into a flat list of Resource
 * entries, edits the list, builds a new section from it and hands that to ReplaceResourceSection.
 * The Put functions each remove the old entries before adding new ones. Whether an icon fits is
 * found by building the whole section on a copy of the list and comparing its size with the
 * capacity.
 */
#include "sfxbuild/program_resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "format/program_layout.h"
#include "sfxbuild/code_page.h"
#include "sfxbuild/icon_png.h"
#include "sfxbuild/manifest_text.h"
#include "sfxbuild/pe_image.h"
#include "sfxbuild/resource_tree.h"
#include "sfxbuild/utf8.h"

namespace sfxbuild {

namespace {

constexpr uint16_t ManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID: the loader's manifest
constexpr uint16_t VersionId = 1;   // VS_VERSION_INFO
constexpr char MainIconName[] = "MAINICON";

const ResourceKey ManifestType{TypeManifest, {}}, VersionType{TypeVersion, {}}, IconType{TypeIcon, {}},
    IconGroupType{TypeIconGroup, {}};

// False means the file could not be opened; an empty file succeeds with no bytes and is left for
// the caller to judge.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The language is not compared, so the entry goes in every language it exists in.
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
    // Taken before Remove, which erases from the vector that stub points into and so leaves the
    // pointer unusable.
    uint16_t language = stub->language;
    Remove(resources, ManifestType, {ManifestId, {}});
    resources.push_back({ManifestType, {ManifestId, {}}, language, {manifest.begin(), manifest.end()}});
    return true;
}

// `images` as MainIcon, in place of the stub's images.
void PutIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    // The order matters: the old group names its images by id, so it is read before it is removed,
    // and new ids are picked only after the old images are gone and their ids are free again.
    ResourceKey group = ResourceKey::Named(MainIconName);
    uint16_t language = 0;
    if (const Resource* old = FindResource(resources, IconGroupType, group)) {
        language = old->language;
        for (auto& [id, entry] : IconGroupEntries(old->data)) Remove(resources, IconType, {id, {}});
    }
    Remove(resources, IconGroupType, group);
    std::vector<uint16_t> ids;
    // Takes the lowest ids no remaining icon uses. If 1 and 3 are taken, two images get 2 and 4.
    for (uint16_t id = 1; ids.size() < images.size(); ++id)
        if (!FindResource(resources, IconType, {id, {}})) ids.push_back(id);
    for (size_t i = 0; i < images.size(); ++i) resources.push_back({IconType, {ids[i], {}}, language, images[i].data});
    // The group ties images to ids by position, so both lists must have the same length and order.
    resources.push_back({IconGroupType, group, language, BuildIconGroup(images, ids)});
}

// The icon does not fit: how many bytes its images may take, and which of
// them (the largest first) to leave out so that the rest fits.
std::string IconAdvice(const std::vector<Resource>& without, const std::vector<IconImage>& images, uint32_t rva,
                       size_t capacity) {
    // Tries the images on a copy of the list, so the advice changes nothing for the caller.
    auto fits = [&](const std::vector<IconImage>& kept) {
        std::vector<Resource> resources = without;
        PutIcon(resources, kept);
        return BuildResourceSection(resources, rva).size() <= capacity;
    };
    size_t total = 0;
    for (const IconImage& image : images) total += image.data.size();
    std::vector<Resource> empty = without;
    // The same number of images without data shows what the tree, the group and the other
    // resources cost. With a capacity of 60000 and 12000 of such cost, the images have 48000.
    PutIcon(empty, std::vector<IconImage>(images.size()));
    size_t fixed = BuildResourceSection(empty, rva).size();
    size_t room = capacity > fixed ? capacity - fixed : 0;
    std::string advice =
        "the icon's images take " + std::to_string(total) + " bytes; the image has room for " + std::to_string(room);
    std::vector<IconImage> kept = images;
    std::vector<std::string> leave;
    // Drops the largest image until the rest fits, and notes each one for the message. The loop
    // ends at the latest when none is left.
    while (!kept.empty() && !fits(kept)) {
        auto largest = std::max_element(kept.begin(), kept.end(), [](const IconImage& a, const IconImage& b) {
            return a.data.size() < b.data.size();
        });
        leave.push_back(largest->Describe());
        kept.erase(largest);
    }
    if (kept.empty()) return advice + " (not even its smallest image fits)";
    advice += "; leave out ";
    for (size_t i = 0; i < leave.size(); ++i) advice += (i ? "; " : "") + leave[i];
    return advice;
}

}  // namespace

// On failure the image is unchanged and roomLeft is not set. iconNote may be null, and is written
// only when the request names an icon file.
bool RewriteResources(std::vector<uint8_t>& image, const ResourceRequest& request, size_t* roomLeft,
                      std::string* error, std::string* iconNote) {
    PeHeaders headers;
    std::vector<Resource> resources;
    if (!ReadPeHeaders(image, &headers, error)) return false;
    const PeSection* found = ResourceSection(headers, error);
    if (!found || !ReadResources(image, headers, &resources, error) || !PutManifest(resources, request, error))
        return false;
    // Resource data entries hold addresses relative to the image base, not to the section, so the
    // section has to be built for the address where it will be loaded. That address stays the same
    // when the contents are replaced.
    uint32_t rva = found->rva;
    size_t capacity = ResourceCapacity(headers, image.size());
    if (request.version.Any()) {
        std::vector<uint8_t> version;
        if (!BuildVersionResource(request.version, &version, error)) return false;
        Remove(resources, VersionType, {VersionId, {}});
        resources.push_back({VersionType, {VersionId, {}}, 0, version});
    }
    if (!request.iconFile.empty()) {
        std::vector<uint8_t> bytes;
        std::vector<IconImage> images;
        if (!ReadFile(request.iconFile, &bytes)) {
            *error = "cannot read " + request.iconFile;
            return false;
        }
        if (!ReadIconFile(bytes, &images, error)) {
            *error = request.iconFile + ": " + *error;
            return false;
        }
        // Re-encoded as PNG and taken in the order Windows needs them for
        // as long as they fit; an image that does not fit is left out and
        // a smaller one after it may still go in.
        std::vector<std::string> dropped;
        std::vector<IconImage> fitted = FitIconImages(images, &dropped), kept;
        // Already has the new manifest and version information but still the stub's icon, which
        // PutIcon takes out in each trial. Starting from this list every time keeps a rejected
        // image from leaving traces.
        std::vector<Resource> without = resources;
        for (const IconImage& image : fitted) {
            std::vector<Resource> trial = without;
            kept.push_back(image);
            PutIcon(trial, kept);
            // If images of 40000, 30000 and 5000 bytes meet room for 50000, the first stays, the
            // second would make 70000 and is dropped, and the third still goes in at 45000.
            if (BuildResourceSection(trial, rva).size() > capacity) {
                kept.pop_back();
                dropped.push_back(image.Describe() + " (no room)");
            }
        }
        // An icon was asked for, so losing all its images is an error rather than a note.
        if (kept.empty()) {
            *error = request.iconFile + ": " + IconAdvice(without, fitted, rva, capacity);
            return false;
        }
        PutIcon(resources, kept);
        if (iconNote) {
            *iconNote = "the icon keeps ";
            for (size_t i = 0; i < kept.size(); ++i) *iconNote += (i ? "; " : "") + kept[i].Describe();
            if (!dropped.empty()) *iconNote += "; leaves out ";
            for (size_t i = 0; i < dropped.size(); ++i) *iconNote += (i ? "; " : "") + dropped[i];
        }
    }
    std::vector<uint8_t> section = BuildResourceSection(resources, rva);
    // ReplaceResourceSection can still fail after it has begun to write, so it works on a copy
    // that takes the image's place only on success.
    std::vector<uint8_t> rewritten = image;
    if (!ReplaceResourceSection(rewritten, section, error)) return false;
    image = std::move(rewritten);
    *roomLeft = capacity - section.size();
    return true;
}

// Looks only at the leading StubImageSize bytes, so whatever follows them in a built program plays
// no part. Bytes that are no readable executable give false, and the reason is dropped.
bool RunsInUtf8(std::span<const uint8_t> image) {
    ResourceSummary summary;
    std::string notPe;
    return SummarizeResources(image.first(std::min<size_t>(image.size(), StubImageSize)), &summary, &notPe) &&
           IsUtf8ActiveCodePage(summary.activeCodePage);
}

// A missing manifest, version or icon is no error: its part of the summary keeps its default
// value. Only unreadable headers or resources fail.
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
                // A group entry whose image is missing is skipped, so each entry listed here comes
                // with its data.
                summary->mainIcon.push_back(entry);
                summary->mainIcon.back().data = icon->data;
            }
    // The directory size is the exact length that ReplaceResourceSection wrote, so for a freshly
    // rewritten image this gives the same room as RewriteResources reported.
    size_t used = headers.directories.size() > DirectoryResources ? headers.directories[DirectoryResources].second : 0;
    size_t capacity = ResourceCapacity(headers, image.size());
    summary->roomLeft = capacity > used ? capacity - used : 0;
    return true;
}

}  // namespace sfxbuild
