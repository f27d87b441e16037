// The files of a folder as the program will hold them: every regular file
// below it, in name order, each name judged as the stub will read it, and
// the empty folders, which travel as folder entries ("name/").
//
// Links: a link to a file inside the folder is packed as that file; a link
// that leads out of the folder is refused unless links are to be followed
// (it would pack a file from elsewhere, /etc/passwd as readily as any), and
// a dangling link is refused.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/text/code_page.h"

namespace sfxtools {

struct FolderFile {
    std::filesystem::path path;  // on the host
    std::string display;         // relative name, UTF-8, '/' between components
    std::string stubName;        // the same in the code page; a folder's ends in '/'
    bool folder = false;         // an empty folder, packed as a folder entry
    bool utf8Flag = false;       // flag bit 11: the code page is UTF-8 and the name goes beyond ASCII
    uint64_t size = 0;           // bytes, as listed
};

struct FolderListing {
    std::vector<FolderFile> files;
    std::vector<std::string> problems;  // names or files the stub cannot take
    std::vector<std::string> warnings;  // what is left out
    std::optional<int64_t> latestTime;  // SOURCE_DATE_EPOCH: no stored time is later
    int codePage = 0;                    // of the stub names, recorded in the program
};

// Lists the files below `root`, judging each name as the stub will read it.
// `followLinks` packs links that lead out of `root` as the files they lead to;
// `laterCaseWins` lets names that differ only in letter case through (the
// later in name order replaces the earlier on Windows).
FolderListing ListFolder(const std::filesystem::path& root, const CodePage& page, bool followLinks,
                         bool laterCaseWins = false);

}  // namespace sfxtools
