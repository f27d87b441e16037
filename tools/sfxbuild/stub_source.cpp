#include "sfxbuild/stub_source.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/stub_image.h"

namespace sfxbuild {

namespace fs = std::filesystem;

std::vector<std::string> DefaultStubPaths(const std::string& toolFolder) {
    return {toolFolder + "/../win32/sfxstub.exe", toolFolder + "/../share/vemix-sfx/sfxstub.exe"};
}

std::string ToolFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool CheckStubBytes(const std::vector<uint8_t>& bytes, size_t* block, std::string* error) {
    if (bytes.size() < StubImageSize || bytes[0] != 'M' || bytes[1] != 'Z') {
        *error = "not a stub image (no Windows executable of " + std::to_string(StubImageSize) + " bytes)";
        return false;
    }
    auto found = stubimage::FindConfigBlock(bytes, error);
    if (!found) return false;
    *block = *found;
    return true;
}

bool LoadStub(const std::string& path, StubImage* stub, std::string* error) {
    stub->path = path;
    if (path.empty()) {
        std::vector<std::string> places = DefaultStubPaths(ToolFolder());
        for (const std::string& place : places)
            if (fs::is_regular_file(place)) {
                stub->path = fs::weakly_canonical(place).string();
                break;
            }
        if (stub->path.empty()) {
            *error = "no stub found (looked for " + places[0] + " and " + places[1] + "); name one with --stub";
            return false;
        }
    }
    std::ifstream in(stub->path, std::ios::binary);
    if (!in) {
        *error = "cannot read the stub " + stub->path;
        return false;
    }
    stub->bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (stub->bytes.size() != StubImageSize) {
        *error = "the stub " + stub->path + " is " + std::to_string(stub->bytes.size()) + " bytes; a stub image is " +
                 std::to_string(StubImageSize);
        return false;
    }
    if (!CheckStubBytes(stub->bytes, &stub->block, error)) {
        *error = "the stub " + stub->path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace sfxbuild
