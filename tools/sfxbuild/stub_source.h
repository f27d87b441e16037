// Where the stub image comes from, and the checks that it is one: exactly
// the stub's size, a Windows executable, one configuration block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sfxbuild {

struct StubImage {
    std::string path;
    std::vector<uint8_t> bytes;  // StubImageSize bytes
    size_t block = 0;            // offset of the configuration block
};

// The places looked at without --stub, relative to the folder that holds the
// running tool: the build tree's Windows stub, then the installed one.
std::vector<std::string> DefaultStubPaths(const std::string& toolFolder);
// The folder of the running executable.
std::string ToolFolder();

// Loads `path`, or the first default place that holds a file when `path` is
// empty.
bool LoadStub(const std::string& path, StubImage* stub, std::string* error);
// Checks bytes already in memory (also the start of a built program).
bool CheckStubBytes(const std::vector<uint8_t>& bytes, size_t* block, std::string* error);

}  // namespace sfxbuild
