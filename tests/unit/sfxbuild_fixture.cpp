#include "sfxbuild_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "archive/extract.h"
#include "common/stub_image.h"
#include "format/config_fields.h"
#include "sfxbuild/commands/commands.h"
#include "zip_fixtures.h"

// Low byte first: 0x1234 is stored as 34 12. It overwrites in place and never grows the string, so
// at + 1 must already be inside it.
void Put16At(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void Put32At(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

static Bytes BytesOfText(const std::string& text) { return Bytes(text.begin(), text.end()); }

RawZip BuildRawZip(const std::vector<RawEntry>& entries, const std::string& prefix, bool prefixCounted,
                   const std::string& comment) {
    std::vector<HandEntry> hand;
    for (const RawEntry& e : entries) {
        HandEntry h{.name = e.name, .data = BytesOfText(e.data), .method = e.method, .flags = e.flags};
        h.extra = BytesOfText(e.localExtra);
        h.centralExtra = BytesOfText(e.centralExtra);
        h.after = BytesOfText(e.after);
        // Flag bit 3 tells a ZIP reader that the CRC and sizes come after the data, so the entry's
        // own fields are zero and a signed descriptor is requested.
        if (e.descriptor) {
            h.flags |= 8;
            h.crc = h.compressedSize = h.size = 0;
            h.descriptor = HandEntry::Descriptor::Signed;
        }
        hand.push_back(std::move(h));
    }
    HandZip zip = BuildHandZip(hand, {.prefix = BytesOfText(prefix), .prefixCounted = prefixCounted,
                                      .comment = BytesOfText(comment)});
    return {std::string(zip.bytes.begin(), zip.bytes.end()), zip.localOffsets, zip.centralOffset};
}

// The file is exactly StubImageSize bytes, so whatever the tool appends starts at that offset.
// Beyond the MZ signature it has no executable headers, only filler around the marker and its
// fields at 4096.
fs::path WriteFakeStub(const fs::path& folder) {
    std::vector<uint8_t> image(StubImageSize, 0xCC);
    image[0] = 'M';
    image[1] = 'Z';
    std::copy_n(ConfigMarkerText, ConfigMarkerSize, image.begin() + 4096);
    stubimage::WriteFields(image, 4096, {"", "", "Default banner"});
    fs::path path = folder / "fakestub.exe";
    WriteHostFile(path, std::string(image.begin(), image.end()));
    return path;
}

fs::path BuiltStub() { return fs::path(BUILD_ROOT) / "win32" / "sfxstub.exe"; }

ToolRun RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = sfxtools::RunSfxbuild(args, out, err);
    return {code, out.str(), err.str()};
}

// Returns the exit code, or -1 if the pipe cannot be opened or a signal ended the shell; output
// stays untouched in the first case. The redirection binds to the last command of a list only.
int Shell(const std::string& command, std::string* output) {
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside single quotes the shell gives only the quote itself a meaning, so a'b becomes 'a'\''b'.
std::string Quoted(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An empty result means equal trees.
std::string TreeDifferences(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& actual) {
    std::string differences;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) differences += "missing: " + name + "\n";
        else if (found->second != bytes) differences += "other bytes: " + name + "\n";
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name)) differences += "extra: " + name + "\n";
    return differences;
}

std::map<std::string, std::string> ExtractWithStub(const fs::path& program, const fs::path& cDrive) {
    // The stub refuses to create folders on an empty drive; c:\temp itself
    // is there already on any Windows.
    fs::create_directories(cDrive / "temp");
    std::string output;
    int code = Shell(Quoted(fs::path(BUILD_ROOT) / "host" / "sfxrun") + " --drive C=" + Quoted(cDrive) + " " +
                         Quoted(program),
                     &output);
    // EXPECT, because gtest's ASSERT macros cannot return from a function with a value; the caller
    // still gets a tree after a failure.
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(std::string("| ") + ResultPassedText), std::string::npos) << output;
    return fs::exists(cDrive / "temp") ? ReadTree(cDrive / "temp") : std::map<std::string, std::string>{};
}
