// Where the stub image comes from, and the checks that it is one: exactly
// the stub's size, a Windows executable, one configuration block.
#pragma once
#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "common/stub_image.h"

namespace sfxtools {

struct StubImage {
    std::string path;
    std::vector<uint8_t> bytes;  // StubImageSize bytes
    size_t block = 0;            // offset of the configuration block
};

// The places looked at for a bundled stub ("win32", the default, or "win64"),
// relative to the folder that holds the running tool: the build tree's
// stub, then the installed one. Empty for any other name.
std::vector<std::string> DefaultStubPaths(const std::string& toolFolder, const std::string& bundled);
// The first of those places that holds a stub for the right machine (a PE
// image for another is passed over); empty with `error` when none does.
std::string FindBundledStub(const std::string& toolFolder, const std::string& bundled, std::string* error);
// The folder of the running executable.
std::string ToolFolder();

// Loads `path`; for "win32" or "win64" (or an empty `path`, meaning win32)
// the first default place of that bundled stub that holds a file.
bool LoadStub(const std::string& path, StubImage* stub, std::string* error);
// Checks bytes already in memory (also the start of a built program).
bool CheckStubBytes(const std::vector<uint8_t>& bytes, size_t* block, std::string* error);
// The fields of a program made by sfxbuild (`bytes` from its first byte);
// false for anything else, a plain ZIP file among them.
bool ReadProgramFields(std::span<const uint8_t> bytes, stubimage::Fields* fields);

}  // namespace sfxtools
