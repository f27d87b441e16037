#include "sfxbuild/image/stub_source.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/platform/system.h"
#include "common/stub_image.h"
#include "common/text/utf8.h"
#include "sfxbuild/files/option_file.h"

namespace sfxtools {

namespace fs = std::filesystem;

// The stubs a build makes and installs: the shipped 32-bit one, and the
// 64-bit one for Wine on machines that cannot run 32-bit programs.
struct BundledStub {
    const char* name;       // as --stub takes it
    const char* installed;  // file name in share/vemix-sfx
    uint16_t machine;       // the PE header's machine field
};
constexpr BundledStub BundledStubs[] = {
    {"win32", "sfxstub.exe", 0x014C},
    {"win64", "sfxstub-win64.exe", 0x8664},
};

// The machine a Windows program is built for, or 0 when the bytes hold no
// PE header.
uint16_t PeMachine(const std::string& path) {
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    uint8_t head[1024] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    uint32_t pe = head[0x3C] | head[0x3D] << 8;
    if (head[0] != 'M' || head[1] != 'Z' || pe + 6 > sizeof head || std::memcmp(head + pe, "PE\0\0", 4) != 0) return 0;
    return static_cast<uint16_t>(head[pe + 4] | head[pe + 5] << 8);
}

std::vector<std::string> DefaultStubPaths(const std::string& toolFolder, const std::string& bundled) {
    // Beside the tool (as sfxbuild.exe is handed out), in the build tree, or
    // where an installed tool finds it.
    for (const BundledStub& stub : BundledStubs)
        if (bundled == stub.name)
            return {toolFolder + "/" + stub.installed, toolFolder + "/../" + stub.name + "/sfxstub.exe",
                    toolFolder + "/../share/vemix-sfx/" + stub.installed};
    return {};
}

std::string FindBundledStub(const std::string& toolFolder, const std::string& bundled, std::string* error) {
    std::vector<std::string> places = DefaultStubPaths(toolFolder, bundled);
    const BundledStub* wanted = nullptr;
    for (const BundledStub& stub : BundledStubs)
        if (bundled == stub.name) wanted = &stub;
    std::string looked, passed;
    for (const std::string& place : places) {
        looked += (looked.empty() ? "" : ", ") + place;
        if (!fs::is_regular_file(PathOfUtf8(place))) continue;
        // build/win64/sfxbuild.exe lies beside the 64-bit stub of its own
        // build tree, which is not the win32 stub it means by default.
        uint16_t machine = PeMachine(place);
        if (machine != 0 && machine != wanted->machine) {
            passed += "; passed over " + place + ", a stub for another machine";
            continue;
        }
        return Utf8OfPath(fs::weakly_canonical(PathOfUtf8(place)));
    }
    *error = "no " + bundled + " stub found (looked for " + looked + passed + "); name one with --stub";
    return "";
}

std::string ToolFolder() { return Utf8OfPath(platform::ProgramFolder()); }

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
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + StubImageSize);
    size_t block = 0;
    std::string error;
    if (!CheckStubBytes(image, &block, &error)) return false;
    *fields = stubimage::ReadFields(image, block);
    return true;
}

bool LoadStub(const std::string& path, StubImage* stub, std::string* error) {
    stub->path = path;
    std::string bundled = path.empty() ? "win32" : path;
    if (!DefaultStubPaths(ToolFolder(), bundled).empty()) {
        stub->path = FindBundledStub(ToolFolder(), bundled, error);
        if (stub->path.empty()) return false;
    }
    if (!ReadOptionFile("--stub", stub->path, StubImageSize, &stub->bytes, error)) return false;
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

}  // namespace sfxtools
