// kernel32 folders over POSIX: create, remove, make current, and the
// searches of FindFirstFileA (first match only, the stub never asks for more).
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/folder_listings.h"
#include "platform/linux/name_case.h"
#include "platform/linux/world.h"

using namespace fakewin;

namespace {

// Wildcard match the Windows way on folded names (name_case.h): '*' any run,
// '?' one character; "*.*" matches every name.
bool FoldedMatch(std::u32string_view pattern, std::u32string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        for (size_t i = 0; i <= name.size(); ++i)
            if (FoldedMatch(pattern.substr(1), name.substr(i))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != U'?' && pattern[0] != name[0]) return false;
    return FoldedMatch(pattern.substr(1), name.substr(1));
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    return pattern == "*.*" || pattern == "*" || FoldedMatch(FoldCase(pattern), FoldCase(name));
}

void FillFindData(const struct stat& st, const std::string& name, WIN32_FIND_DATAA* data) {
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
}

// The first name in byte order in `hostFolder` that `pattern` matches; empty
// when none does. "." and ".." are not among the names.
std::string FirstMatch(const std::string& hostFolder, const std::string& pattern) {
    const bool every = pattern == "*.*" || pattern == "*";
    const std::u32string folded = FoldCase(pattern);
    if (const FolderListing* listing = ListingOf(hostFolder)) {
        if (every) return listing->names.empty() ? std::string() : *listing->names.begin();
        for (const std::string& name : listing->names)
            if (FoldedMatch(folded, FoldCase(name))) return name;
        return {};
    }
    std::string first;
    if (DIR* dir = opendir(hostFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || !(every || FoldedMatch(folded, FoldCase(name)))) continue;
            if (first.empty() || name < first) first = name;
        }
        closedir(dir);
    }
    return first;
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (TakeFault(Fault::CreateDirectory, path)) {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (DWORD error = PathNameError(path)) {
        SetLastErrorCode(error);
        return FALSE;
    }
    std::string host = HostPath(path);
    if (host.empty() || mkdir(host.c_str(), 0755) != 0) {
        SetLastErrorCode(!host.empty() && errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

// Reports the first match only: the stub never asks for a second one.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string text = pattern ? pattern : "";
    if (AnsiCharCount(text) > AnsiPathLimit) {
        SetLastErrorCode(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    // A last component of dots and blanks ("x\\ . ") is dropped whole: the
    // search then ends in a separator, as one that is given so.
    size_t cut = text.find_last_of("\\/");
    std::string_view tail = std::string_view(text).substr(cut == std::string::npos ? 0 : cut + 1);
    bool dropped = !tail.empty() && tail != "." && tail != ".." && tail.find_first_not_of(". ") == std::string_view::npos;
    if (text.empty() || IsSeparator(text.back()) || dropped) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string absolute = AbsoluteWindowsPath(text);
    if (absolute.size() <= 3) {  // no drive (a network path) has no folder; a bare drive root is no file
        SetLastErrorCode(absolute.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    cut = absolute.rfind('\\');
    std::string folder = absolute.substr(0, cut == 2 ? 3 : cut);
    std::string last = absolute.substr(cut + 1);
    SyncListings();
    Lookup folderLookup = Lookup::Unknown;
    std::string hostFolder = ResolveHost(folder, &folderLookup);
    struct stat st;
    // A folder with a listing is one; otherwise ask.
    bool isFolder = !hostFolder.empty() && folderLookup != Lookup::Missing &&
                    (ListingOf(hostFolder) || (stat(hostFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)));
    if (!isFolder) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string match;
    if (!HasWildcard(last)) {
        Lookup lookup = Lookup::Unknown;
        std::string name = MatchCase(hostFolder, last, &lookup);
        if (lookup != Lookup::Missing) match = name;
    } else if (folder.size() > 3 && WildcardMatch(last, ".")) {  // every folder but a drive root reports . and ..
        match = ".";
    } else if (folder.size() > 3 && WildcardMatch(last, "..")) {
        match = "..";
    } else {
        match = FirstMatch(hostFolder, last);
    }
    if (match.empty() || stat((hostFolder + "/" + match).c_str(), &st) != 0) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(st, match, data);
    Object* object = NewObject(Object::Find);
    object->path = text;
    object->hostDirectory = hostFolder;
    return object;
}

BOOL FindClose(HANDLE find) {
    Object* object = AsObject(find, Object::Find);
    if (!object) return FALSE;
    DeleteObject(object);
    return TRUE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string absolute = AbsoluteWindowsPath(path ? path : "");
    std::string host = HostPath(absolute);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastErrorCode(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    SetCurrentFolder(absolute);
    return TRUE;
}
