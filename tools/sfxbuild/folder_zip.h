// Zips a folder into the program: every regular file below it, in name
// order, Deflate-compressed at the chosen level and stored instead when
// Deflate does not make it smaller. Folders get no entries of their own (the
// stub creates the folders of the files it writes), so an empty folder cannot
// travel and is reported.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sfxbuild/code_page.h"
#include "sfxbuild/program_file.h"

namespace sfxbuild {

struct FolderFile {
    std::filesystem::path path;  // on the host
    std::string display;         // relative name, UTF-8, '/' between components
    std::string stubName;        // the same in the code page
};

struct FolderListing {
    std::vector<FolderFile> files;
    std::vector<std::string> problems;  // names or files the stub cannot take
    std::vector<std::string> warnings;  // what is left out
};

// Lists the files below `root`, judging each name as the stub will read it.
FolderListing ListFolder(const std::filesystem::path& root, const CodePage& page);

// Writes the listed files as one archive. `limit` bounds the whole program
// file; the write stops with an error when it would be reached.
bool WriteFolderArchive(const FolderListing& listing, int level, uint64_t limit, ProgramFile& file,
                        std::string* error);

}  // namespace sfxbuild
