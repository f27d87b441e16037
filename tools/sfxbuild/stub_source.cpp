/*
 * Finds, loads and checks the stub image that a program is built from. LoadStub turns a bundled
 * name or a path into a file, reads it and passes the bytes to CheckStubBytes, which looks for the
 * configuration block. ReadProgramFields runs the same check on the start of a finished program
 * and then reads the fields back.
 */
#include "sfxbuild/stub_source.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/stub_image.h"

namespace sfxbuild {

namespace fs = std::filesystem;

// The stubs a build makes and installs: the shipped 32-bit one, and the
// 64-bit one for Wine on machines that cannot run 32-bit programs.
struct BundledStub {
    const char* name;       // as --stub takes it
    const char* installed;  // file name in share/vemix-sfx
};
constexpr BundledStub BundledStubs[] = {
    {"win32", "sfxstub.exe"},
    {"win64", "sfxstub-win64.exe"},
};

// An empty list means that the name is not a bundled stub; LoadStub then takes it as a file path.
std::vector<std::string> DefaultStubPaths(const std::string& toolFolder, const std::string& bundled) {
    for (const BundledStub& stub : BundledStubs)
        if (bundled == stub.name)
            return {toolFolder + "/../" + stub.name + "/sfxstub.exe",
                    toolFolder + "/../share/vemix-sfx/" + stub.installed};
    return {};
}

std::string ToolFolder() {
    std::error_code ec;
    // On Linux this link names the running executable whatever the working directory is. If it
    // cannot be read, the current folder stands in.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Accepts more bytes than a stub has; the exact size is checked in LoadStub. block is set only on
// success.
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

bool ReadProgramFields(std::span<const uint8_t> bytes, stubimage::Fields* fields) {
    if (bytes.size() < StubImageSize || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    // Cuts off what follows the stub, so that the search for the configuration block does not run
    // into the program's other contents.
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + StubImageSize);
    size_t block = 0;
    std::string error;
    if (!CheckStubBytes(image, &block, &error)) return false;
    *fields = stubimage::ReadFields(image, block);
    return true;
}

bool LoadStub(const std::string& path, StubImage* stub, std::string* error) {
    stub->path = path;
    // A bundled name wins over a file of the same name in the current folder; "./win32" would
    // reach that file.
    std::vector<std::string> places = DefaultStubPaths(ToolFolder(), path.empty() ? "win32" : path);
    if (!places.empty()) {
        stub->path.clear();
        for (const std::string& place : places)
            if (fs::is_regular_file(place)) {
                // Resolves the ".." in the default places, so that messages show a plain path.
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
    // The size must match exactly here, because ReadProgramFields later cuts a program at this
    // same length.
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
