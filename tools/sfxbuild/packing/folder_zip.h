// Zips a folder into the program: every regular file below it, in name
// order, Deflate-compressed at the chosen level and stored instead when
// Deflate does not make it smaller. Folders that hold files need no entries
// of their own (the stub creates the folders of the files it writes); an
// empty folder travels as a folder entry ("name/"), which the stub creates.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sfxbuild/files/program_file.h"
#include "sfxbuild/packing/folder_listing.h"
#include "sfxbuild/packing/progress_meter.h"

namespace sfxtools {

// Writes the listed files as one archive, compressed on `jobs` threads (0:
// one per processor; the bytes are the same for any number). `limit` bounds
// the whole program file; the write stops with an error when it would be
// reached. `meter` hears of every piece written.
bool WriteFolderArchive(const FolderListing& listing, int level, unsigned jobs, uint64_t limit, ProgramFile& file,
                        ProgressMeter& meter, std::string* error);

}  // namespace sfxtools
