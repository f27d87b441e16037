// Windows paths over the host's: the drive map, the current folder, and the
// lookup of each path component the Windows way (case-insensitive, through
// the folder listings when they are held).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/linux/folder_listings.h"
#include "platform/linux/name_case.h"
#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct PathWorld {
    std::map<char, std::string> drives;  // upper-case letter -> host directory
    std::string current = "c:\\";
    UINT ansiCodePage = 0;  // SetAnsiCodePage
};

PathWorld& P() {
    static PathWorld world;
    return world;
}

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (IsSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Finds `name` in `directory` by reading the folder: exactly or else ignoring
// case, as Windows does; the first of several case-variants in the folder's
// own order. Used when no listing of the folder is held.
std::string MatchCaseByReading(const std::string& directory, const std::string& name) {
    struct stat st;
    std::string exact = directory + "/" + name;
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return name;
    std::string found = name;
    const std::u32string folded = FoldCase(name);
    while (dirent* entry = readdir(dir)) {
        if (FoldCase(entry->d_name) == folded) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Bytes of a UTF-8 sequence that begins with `lead` (0: no lead byte), and
// the range its second byte must lie in: the shortest form only, no
// surrogates, nothing above U+10FFFF.
struct Utf8Lead {
    int length;
    unsigned char low, high;
};
Utf8Lead LeadOf(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The UTF-8 character at `at`: its bytes, and whether they make one. A broken
// sequence is its longest valid beginning, or one stray byte: each such
// maximal part stands for one U+FFFD, as the Unicode Standard recommends and
// as the stand-ins convert throughout (Wine makes one U+FFFD of ED A0 80's
// first two bytes; Windows documents only that broken sequences become U+FFFD).
struct Utf8Step {
    size_t bytes;
    bool whole;
};
Utf8Step StepUtf8(std::string_view text, size_t at) {
    Utf8Lead lead = LeadOf(static_cast<unsigned char>(text[at]));
    int taken = lead.length ? 1 : 0;
    while (taken > 0 && taken < lead.length && at + taken < text.size()) {
        auto b = static_cast<unsigned char>(text[at + taken]);
        if (taken == 1 ? (b < lead.low || b > lead.high) : (b & 0xC0) != 0x80) break;
        ++taken;
    }
    return {taken ? static_cast<size_t>(taken) : 1, taken > 0 && taken == lead.length};
}

// UTF-8 as Windows converts it: each broken sequence becomes U+FFFD.
std::string MendedUtf8(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        Utf8Step step = StepUtf8(text, at);
        out += step.whole ? std::string(text.substr(at, step.bytes)) : std::string("\xEF\xBF\xBD");
        at += step.bytes;
    }
    return out;
}

}  // namespace

void SetAnsiCodePage(UINT codePage) {
    if (codePage != P().ansiCodePage) ForgetListings();  // their names were folded in the old code page
    P().ansiCodePage = codePage;
}
UINT AnsiCodePage() { return P().ansiCodePage; }

size_t AnsiCharCount(std::string_view text) {
    if (P().ansiCodePage != CP_UTF8) return text.size();
    size_t units = 0;
    for (size_t at = 0; at < text.size();) {
        Utf8Step step = StepUtf8(text, at);
        units += step.whole && step.bytes == 4 ? 2 : 1;  // beyond U+FFFF: a surrogate pair
        at += step.bytes;
    }
    return units;
}

size_t AnsiWholeCharsWithin(std::string_view text, size_t bytes) {
    if (P().ansiCodePage != CP_UTF8) return std::min(text.size(), bytes);
    size_t at = 0;
    while (at < text.size()) {
        size_t next = at + StepUtf8(text, at).bytes;
        if (next > bytes) break;
        at = next;
    }
    return at;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasWildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

std::string MatchCase(const std::string& directory, const std::string& name, Lookup* lookup) {
    if (lookup) *lookup = Lookup::Unknown;
    const FolderListing* listing = ListingOf(directory);
    if (listing) {
        auto variants = listing->byFolded.find(FoldCase(name));
        if (variants == listing->byFolded.end()) {
            if (lookup) *lookup = Lookup::Missing;
            return name;
        }
        const std::vector<std::string>& names = variants->second;
        if (names.size() == 1 || std::find(names.begin(), names.end(), name) != names.end()) {
            if (lookup) *lookup = Lookup::Found;
            return names.size() == 1 ? names[0] : name;  // the exact name first, as with lstat
        }
        // Several variants, none exact: which comes first depends on the folder's order.
    }
    return MatchCaseByReading(directory, name);
}

std::string ResolveHost(const std::string& absolute, Lookup* last) {
    if (last) *last = Lookup::Unknown;
    auto drive = P().drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(absolute[0]))));
    if (drive == P().drives.end()) return {};
    std::string host = drive->second;
    bool missing = false;  // a component was missing: nothing below it exists
    for (const std::string& part : SplitComponents(std::string_view(absolute).substr(2))) {
        Lookup lookup = Lookup::Unknown;
        std::string name = missing ? part : MatchCase(host, part, &lookup);
        missing = missing || lookup == Lookup::Missing;
        if (last) *last = missing ? Lookup::Missing : lookup;
        host += "/";
        host += name;
    }
    return host;
}

namespace {

// The components of `rest` as Win32 path normalisation leaves them: "." is
// dropped, ".." drops the component before it; a component followed by a
// separator loses one trailing dot ("a..\" is "a."), while the last one
// loses all its trailing dots and blanks ("x. ." is "x", "..." is nothing).
// False when a component becomes ".." only through that ("...\"): Windows
// then refuses the name.
bool NormaliseComponents(std::string_view rest, std::vector<std::string>* out) {
    std::vector<std::string> parts = SplitComponents(rest);
    bool endsWithSeparator = !rest.empty() && IsSeparator(rest.back());
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (!out->empty()) out->pop_back();
            continue;
        }
        if (i + 1 < parts.size() || endsWithSeparator) {
            if (part.back() == '.') part.pop_back();
            if (part == "..") return false;
        } else {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
            if (part.empty()) continue;
        }
        out->push_back(part);
    }
    return true;
}

// The drive letter and the path below it of a Windows path, made absolute
// against the current folder; false for a network path or a path without a drive.
bool SplitDrive(std::string_view input, char* drive, std::string* rest) {
    // The host's names are UTF-8: a UTF-8 program's names reach it as Windows
    // reads them, any other program's as the bytes it passes.
    std::string path = P().ansiCodePage == CP_UTF8 ? MendedUtf8(input) : std::string(input);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return false;  // network paths: no share is mapped
    const std::string& current = P().current;
    if (path.size() >= 2 && path[1] == ':') {
        *drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        *rest = path.substr(2);
        if (rest->empty() || (*rest)[0] != '\\') {
            // Drive-relative: against the current folder when it is on that drive.
            std::string base = (std::tolower(static_cast<unsigned char>(current[0])) == *drive) ? current.substr(2)
                                                                                                 : std::string("\\");
            *rest = base + "\\" + *rest;
        }
    } else if (!path.empty() && path[0] == '\\') {
        *drive = current[0];
        *rest = path;
    } else {
        *drive = current[0];
        *rest = current.substr(2) + "\\" + path;
    }
    return std::isalpha(static_cast<unsigned char>(*drive)) != 0;
}

}  // namespace

std::string AbsoluteWindowsPath(std::string_view input) {
    char drive;
    std::string rest;
    std::vector<std::string> out;
    if (!SplitDrive(input, &drive, &rest) || !NormaliseComponents(rest, &out)) return {};
    std::string result{static_cast<char>(std::tolower(static_cast<unsigned char>(drive))), ':'};
    for (const std::string& part : out) result += "\\" + part;
    if (out.empty()) result += "\\";
    return result;
}

DWORD PathNameError(std::string_view path) {
    if (AnsiCharCount(path) > AnsiPathLimit) return ERROR_FILENAME_EXCED_RANGE;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            return ERROR_INVALID_NAME;
    char drive;
    std::string rest;
    std::vector<std::string> out;
    if (SplitDrive(path, &drive, &rest) && !NormaliseComponents(rest, &out)) return ERROR_INVALID_NAME;
    return 0;
}

std::string HostPathOf(std::string_view windowsPath, Lookup* last) {
    if (last) *last = Lookup::Unknown;
    std::string absolute = AbsoluteWindowsPath(windowsPath);
    if (absolute.empty()) return {};
    SyncListings();
    std::string host = ResolveHost(absolute, last);
    if (host.empty()) return {};
    if (!windowsPath.empty() && IsSeparator(windowsPath.back()) && absolute.size() > 3) host += "/";
    return host;
}

std::string HostPath(std::string_view windowsPath) { return HostPathOf(windowsPath, nullptr); }

void MapDrive(char letter, const std::string& hostDirectory) {
    std::string dir = hostDirectory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    P().drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = dir;
}

std::string CurrentDirectory() { return P().current; }
const std::string& CurrentFolder() { return P().current; }
void SetCurrentFolder(const std::string& absolute) { P().current = absolute; }
bool HoldsCurrentFolder(const std::string& host) {
    std::string current = HostPath(CurrentFolder());
    if (host.empty() || current.empty()) return false;
    std::string folder = host.back() == '/' ? host.substr(0, host.size() - 1) : host;
    return current.compare(0, folder.size(), folder) == 0 &&
           (current.size() == folder.size() || current[folder.size()] == '/');
}

void ResetPaths() { P() = PathWorld{}; }

}  // namespace fakewin
