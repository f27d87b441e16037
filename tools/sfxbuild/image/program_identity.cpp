/*
 * Compares the resources of an input program with those of the plain stub and carries the
 * differences into the build request. Values already set in the request win, and each thing
 * carried over is named in the returned list.
 */
#include "sfxbuild/image/program_identity.h"

#include <algorithm>

#include "common/program/manifest_text.h"
#include "common/program/pe_image.h"
#include "format/program_layout.h"

namespace sfxtools {

namespace {

bool SameIcon(const std::vector<IconImage>& a, const std::vector<IconImage>& b) {
    // Only the image bytes count, in order; directory fields are ignored.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const IconImage& x, const IconImage& y) { return x.data == y.data; });
}

}  // namespace

std::vector<std::string> KeepProgramIdentity(std::span<const uint8_t> program, std::span<const uint8_t> stub,
                                             ResourceRequest* request, std::string* unreadable) {
    ResourceSummary own, plain;
    std::string why;
    // An input shorter than the stub image cannot hold one, so nothing is kept.
    if (program.size() < StubImageSize) return {};
    if (!SummarizeResources(program.first(StubImageSize), &own, &why)) {
        // Readable headers tell a Windows program with unreadable resources from some other input;
        // only the former is reported.
        PeHeaders headers;
        std::string notPe;
        if (unreadable && ReadPeHeaders(program.first(StubImageSize), &headers, &notPe)) *unreadable = why;
        return {};
    }
    if (!SummarizeResources(stub, &plain, &why)) return {};
    std::vector<std::string> kept;
    if (!request->admin && own.executionLevel == RequireAdministrator && plain.executionLevel != RequireAdministrator) {
        request->admin = true;
        kept.push_back("administrator request (--admin)");
    }
    if (own.version) {
        // If merging changes nothing, the program had no text to add and nothing is noted.
        VersionFields merged = MergeVersionFields(request->version, VersionFieldsOf(own.versionInfo));
        if (!(merged == request->version))
            kept.push_back(request->version.Any() ? "other version texts" : "version texts");
        request->version = merged;
    }
    // An icon equal to the stub's own is no choice of the program's, so it is not carried over.
    if (request->iconFile.empty() && !own.mainIcon.empty() && !SameIcon(own.mainIcon, plain.mainIcon)) {
        request->keptIcon = own.mainIcon;
        kept.push_back("icon");
    }
    return kept;
}

}  // namespace sfxtools
