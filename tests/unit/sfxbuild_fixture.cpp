#include "sfxbuild_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "archive/extract.h"
#include "common/stub_image.h"
#include "sfxbuild/commands.h"
#include "format/config_fields.h"

void Put16At(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void Put32At(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

static std::string Le16(uint16_t v) {
    std::string s(2, '\0');
    Put16At(s, 0, v);
    return s;
}

static std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    Put32At(s, 0, v);
    return s;
}

uint32_t Crc32Of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

RawZip BuildRawZip(const std::vector<RawEntry>& entries, const std::string& prefix, bool prefixCounted,
                   const std::string& comment) {
    RawZip zip;
    std::string& b = zip.bytes;
    b = prefix;
    size_t base = prefixCounted ? 0 : prefix.size();
    std::string central;
    for (const RawEntry& e : entries) {
        std::string packed = e.method == 8 ? RawDeflate(e.data) : e.data;
        uint32_t crc = Crc32Of(e.data);
        uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
        auto sizes = [&](bool zeroed) {
            return Le32(zeroed ? 0 : crc) + Le32(zeroed ? 0 : static_cast<uint32_t>(packed.size())) +
                   Le32(zeroed ? 0 : static_cast<uint32_t>(e.data.size()));
        };
        zip.localOffsets.push_back(b.size());
        uint32_t offset = static_cast<uint32_t>(b.size() - base);
        b += Le32(0x04034B50) + Le16(20) + Le16(flags) + Le16(e.method) + Le16(0x6000) + Le16(0x5A21) +
             sizes(e.descriptor) + Le16(static_cast<uint16_t>(e.name.size())) +
             Le16(static_cast<uint16_t>(e.localExtra.size())) + e.name + e.localExtra + packed;
        if (e.descriptor) b += Le32(0x08074B50) + sizes(false);
        b += e.after;
        central += Le32(0x02014B50) + Le16(0x031E) + Le16(20) + Le16(flags) + Le16(e.method) + Le16(0x6000) +
                   Le16(0x5A21) + sizes(false) + Le16(static_cast<uint16_t>(e.name.size())) +
                   Le16(static_cast<uint16_t>(e.centralExtra.size())) + Le16(0) + Le16(0) + Le16(0) +
                   Le32(0100644u << 16) + Le32(offset) + e.name + e.centralExtra;
    }
    zip.centralOffset = b.size();
    uint32_t centralAt = static_cast<uint32_t>(b.size() - base);
    b += central;
    b += Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(static_cast<uint16_t>(entries.size())) +
         Le16(static_cast<uint16_t>(entries.size())) + Le32(static_cast<uint32_t>(central.size())) +
         Le32(centralAt) + Le16(static_cast<uint16_t>(comment.size())) + comment;
    return zip;
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/sfxbuild_test.XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void WriteFileText(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path WriteFakeStub(const fs::path& folder) {
    std::vector<uint8_t> image(StubImageSize, 0xCC);
    image[0] = 'M';
    image[1] = 'Z';
    std::copy_n(ConfigMarkerText, ConfigMarkerSize, image.begin() + 4096);
    stubimage::WriteFields(image, 4096, {"", "", "Default banner"});
    fs::path path = folder / "fakestub.exe";
    WriteFileText(path, std::string(image.begin(), image.end()));
    return path;
}

fs::path BuiltStub() { return fs::path(BUILD_ROOT) / "win32" / "sfxstub.exe"; }

ToolRun RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int code = sfxbuild::RunSfxbuild(args, out, err);
    return {code, out.str(), err.str()};
}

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

std::string Quoted(const fs::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            tree[fs::relative(entry.path(), root).generic_string()] = ReadFileText(entry.path());
    return tree;
}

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
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(std::string("| ") + ResultPassedText), std::string::npos) << output;
    return fs::exists(cDrive / "temp") ? ReadTree(cDrive / "temp") : std::map<std::string, std::string>{};
}
