#include "sfxbuild/packing/folder_listing.h"

#include <algorithm>
#include <optional>
#include <set>

#include "common/platform/system.h"
#include "common/text/utf8.h"
#include "sfxbuild/text/name_rules.h"

namespace sfxtools {

namespace fs = std::filesystem;

static void AddFile(FolderListing* listing, const fs::path& path, const std::string& display, const CodePage& page,
                    bool folder = false) {
    if (!IsValidUtf8(display)) {
        listing->problems.push_back("'" + display + "': the name is not UTF-8");
        return;
    }
    FolderFile file{path, display, {}, folder};
    std::error_code ec;
    if (!folder) file.size = fs::file_size(path, ec);
    std::string error;
    if (!EncodeToCodePage(display, page, &file.stubName, &error)) {
        listing->problems.push_back("'" + display + "': the name " + error);
        return;
    }
    if (folder) file.stubName += '/';
    for (const std::string& reason : JudgeStubName(file.stubName))
        listing->problems.push_back("'" + display + "': " + reason);
    // Other ZIP tools (and a rebuild) read the name as UTF-8 by its flag.
    file.utf8Flag = page.IsUtf8() && !IsPlainAscii(file.stubName);
    listing->files.push_back(std::move(file));
}

// Folders without any file below them get an entry of their own, the
// innermost of each chain only: the stub creates the folders above it.
static void AddEmptyFolders(FolderListing* listing, const std::vector<fs::path>& paths,
                            const std::vector<std::string>& folders, const CodePage& page) {
    std::set<std::string> holding;
    for (const FolderFile& f : listing->files)
        for (size_t slash = f.display.find('/'); slash != std::string::npos; slash = f.display.find('/', slash + 1))
            holding.insert(f.display.substr(0, slash));
    std::vector<std::string> empty;
    for (const std::string& folder : folders)
        if (!holding.count(folder)) empty.push_back(folder);
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        if (holding.count(folder)) continue;
        bool inner = std::none_of(empty.begin(), empty.end(), [&](const std::string& other) {
            return other.size() > folder.size() && other.compare(0, folder.size() + 1, folder + "/") == 0;
        });
        if (inner) AddFile(listing, paths[i], folder, page, true);
    }
}

// A link whose target lies outside `root` (the link's own text, for the
// message), or nothing for a link that stays inside.
static std::optional<std::string> LinkLeavingRoot(const fs::path& link, const fs::path& canonicalRoot) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec) return std::nullopt;  // dangling: refused as not a regular file
    auto [r, t] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), target.begin(), target.end());
    if (r == canonicalRoot.end()) return std::nullopt;
    return fs::read_symlink(link, ec).string();
}

FolderListing ListFolder(const fs::path& root, const CodePage& page, bool followLinks, bool laterCaseWins) {
    FolderListing listing;
    listing.codePage = page.number;
    std::vector<std::string> folders;
    std::vector<fs::path> folderPaths;
    std::error_code ec;
    fs::path canonicalRoot = fs::canonical(root, ec);
    fs::recursive_directory_iterator it(root, ec), endIt;
    std::string rootText = Utf8OfGenericPath(root);
    size_t rootLength = rootText.size() + (rootText.ends_with('/') ? 0 : 1);
    if (ec) listing.problems.push_back("cannot read the folder " + Utf8OfPath(root) + ": " + ec.message());
    for (; !ec && it != endIt; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // The iterator's paths all begin with `root` and a separator.
        std::string display = Utf8OfGenericPath(entry.path()).substr(rootLength);
        fs::file_status own = entry.symlink_status(ec), target = entry.status(ec);
        ec.clear();
        std::optional<std::string> outside;
        if (fs::is_symlink(own) && !followLinks) outside = LinkLeavingRoot(entry.path(), canonicalRoot);
        if (fs::is_directory(own)) {
            folders.push_back(display);
            folderPaths.push_back(entry.path());
        } else if (outside) {
            listing.problems.push_back("'" + display + "' is a link to '" + *outside +
                                       "', outside the input folder (--follow-links packs what it leads to)");
        } else if (fs::is_regular_file(target)) {
            AddFile(&listing, entry.path(), display, page);
        } else if (fs::is_symlink(own) && fs::is_directory(target)) {
            listing.warnings.push_back("the link '" + display + "' to a folder is not followed");
        } else {
            listing.problems.push_back("'" + display + "' is not a regular file (or a link to one)");
        }
    }
    if (ec) listing.problems.push_back("cannot read the folder " + Utf8OfPath(root) + ": " + ec.message());
    AddEmptyFolders(&listing, folderPaths, folders, page);
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.display < b.display; });

    std::vector<std::string> display;
    for (const FolderFile& f : listing.files) display.push_back(f.display);
    // Compared as UTF-8: in a double-byte code page a trail byte may be an
    // ASCII letter, and folding it would make different names clash.
    NameClashes clashes = FindNameClashes(display, display, laterCaseWins);
    listing.problems.insert(listing.problems.end(), clashes.errors.begin(), clashes.errors.end());
    listing.warnings.insert(listing.warnings.end(), clashes.warnings.begin(), clashes.warnings.end());
    return listing;
}

}  // namespace sfxtools
