// One run of the program over an archive, as the fuzz target makes it: a fresh
// process each time (every global of the stub as at start), the archive
// behind a blank stub image, extracted the way the main dialog's Start does.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/fake.h"

struct ArchiveRun {
    bool ended = false;  // the stub ended the process (a folder it could not make)
    std::string result;  // the result text, empty when there is none
};

// Writes `root`/pack.exe (image and archive), maps `root` as drive C:,
// injects `faults` and extracts into c:\out. `root` is emptied first.
ArchiveRun RunArchiveProgram(const std::filesystem::path& root, const uint8_t* archive, size_t size,
                             const std::vector<fakewin::FaultRule>& faults = {});
