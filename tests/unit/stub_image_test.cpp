// Checks the built Windows stub images: exact size, machine, GUI subsystem,
// the four system DLLs and nothing else, and the configuration block found
// where the building tool looks for it, holding its defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/stub_image.h"
#include "pe_image.h"
#include "sandbox.h"

struct BuiltStub {
    const char* preset;
    uint16_t machine;
};

class StubImageTest : public ::testing::TestWithParam<BuiltStub> {};

TEST_P(StubImageTest, SizeHeadersImportsAndFields) {
    fs::path path = fs::path(BUILD_ROOT) / GetParam().preset / "sfxstub.exe";
    ASSERT_TRUE(fs::exists(path)) << path << " (build the " << GetParam().preset << " preset first)";
    Bytes bytes = ReadHostFile(path);
    EXPECT_EQ(bytes.size(), StubImageSize);

    std::string error;
    auto pe = ParsePe(bytes, &error);
    ASSERT_TRUE(pe) << error;
    EXPECT_EQ(pe->machine, GetParam().machine);
    EXPECT_EQ(pe->subsystem, 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
    std::set<std::string> dlls(pe->importedDlls.begin(), pe->importedDlls.end());
    std::set<std::string> allowed{"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "SHELL32.DLL"};
    for (const std::string& dll : dlls) EXPECT_TRUE(allowed.count(dll)) << "unexpected import " << dll;
    EXPECT_TRUE(dlls.count("KERNEL32.DLL"));

    auto block = stubimage::FindConfigBlock(bytes, &error);
    ASSERT_TRUE(block) << error;
    // The block lies with the code and read-only data: the stub never writes it.
    ASSERT_FALSE(pe->sections.empty());
    const PeSection& text = pe->sections.back();
    EXPECT_EQ(text.name, ".text");
    EXPECT_GE(*block, text.rawOffset);
    EXPECT_LE(*block + ConfigBlockSize, text.rawOffset + text.rawSize);

    stubimage::Fields fields = stubimage::ReadFields(bytes, *block);
    EXPECT_EQ(fields.runField, std::string(RunFieldSize, ' '));
    EXPECT_EQ(fields.infoText, std::string(InfoTextSize, ' '));
    EXPECT_EQ(fields.bannerText, stubimage::Padded("Unpacks its files into the folder below.", BannerTextSize));
    EXPECT_EQ(bytes[*block + BannerTextOffset + BannerTextSize], 0);
}

// The packed layout: the PE header right behind the DOS header, all headers
// in one 512-byte step, two sections (the zeroed data, which has no file
// bytes, then code with its data and imports, the resources and the base
// relocations behind them), each inside the image; what the loader checks
// stays: relocations and the flags that move the image (ASLR) and keep data
// from running (NX), and the checksum of the file.
TEST_P(StubImageTest, HeadersInOneStepTwoSectionsAndTheLoadersFlags) {
    Bytes bytes = ReadHostFile(fs::path(BUILD_ROOT) / GetParam().preset / "sfxstub.exe");
    ASSERT_EQ(bytes.size(), StubImageSize);
    std::string error;
    auto pe = ParsePe(bytes, &error);
    ASSERT_TRUE(pe) << error;
    size_t header = pe->U32(0x3C), optional = header + 24;
    EXPECT_EQ(header, 0x40u) << "no DOS program between the headers";
    EXPECT_EQ(pe->U32(optional + 60), 512u) << "SizeOfHeaders";
    EXPECT_EQ(pe->U32(optional + 36), 512u) << "FileAlignment";
    std::vector<std::string> names;
    for (const PeSection& s : pe->sections) {
        names.push_back(s.name);
        EXPECT_LE(uint64_t{s.rawOffset} + s.rawSize, StubImageSize) << s.name;
        if (s.rawSize) EXPECT_GE(s.rawOffset, 512u) << s.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{".bss", ".text"}));
    uint16_t flags = pe->U16(optional + 70);
    EXPECT_TRUE(flags & 0x40) << "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE";
    EXPECT_TRUE(flags & 0x100) << "IMAGE_DLLCHARACTERISTICS_NX_COMPAT";
    size_t directories = optional + (pe->pe32plus ? 112 : 96);
    EXPECT_GT(pe->U32(directories + 8 * 5 + 4), 8u) << "base relocations";
    EXPECT_GT(pe->U32(directories + 8 * 1 + 4), 20u) << "import directory";
    // The resources follow the code section's own bytes at the next multiple
    // of 8, the relocations the resources at the next multiple of 4; the
    // section's size and the image's end where they end.
    ASSERT_EQ(pe->sections.size(), 2u);
    const PeSection& text = pe->sections[1];
    EXPECT_EQ(pe->sections[0].rawSize, 0u) << "no file bytes for the zeroed data";
    EXPECT_LT(pe->sections[0].virtualAddress, text.virtualAddress);
    uint32_t relocationsRva = pe->U32(directories + 8 * 5), relocationsSize = pe->U32(directories + 8 * 5 + 4);
    EXPECT_EQ(pe->resourceRva % 8, 0u);
    EXPECT_GT(pe->resourceRva, text.virtualAddress);
    EXPECT_EQ(relocationsRva, pe->resourceRva + (pe->resourceSize + 3) / 4 * 4);
    EXPECT_EQ(text.virtualSize, relocationsRva + relocationsSize - text.virtualAddress);
    EXPECT_EQ(text.rawSize, (text.virtualSize + 511) / 512 * 512);
    uint32_t sectionAlignment = pe->U32(optional + 32);
    EXPECT_EQ(pe->U32(optional + 56), (relocationsRva + relocationsSize + sectionAlignment - 1) / sectionAlignment *
                                          sectionAlignment)
        << "SizeOfImage";
    EXPECT_EQ(pe->U32(optional + 4), text.rawSize) << "SizeOfCode";
    EXPECT_EQ(pe->U32(optional + 8), text.rawSize) << "SizeOfInitializedData: the code section holds the data too";
    // CheckSumMappedFile's sum over the whole image.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (i == optional + 64 || i == optional + 66) continue;
        sum += bytes[i] | bytes[i + 1] << 8;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    EXPECT_EQ(pe->U32(optional + 64), sum + bytes.size());
}

// Packing moves bytes: the base relocations are the linker's own, and so is
// the resource tree but for the addresses of its data, which follow it
// (the resources themselves are compared in sfxbuild_resources_test).
TEST_P(StubImageTest, RelocationsAndResourcesAreTheLinkersOwn) {
    std::string error;
    auto linked = ParsePe(ReadHostFile(fs::path(BUILD_ROOT) / GetParam().preset / "sfxstub_linked.exe"), &error);
    ASSERT_TRUE(linked) << error;
    auto packed = ParsePe(ReadHostFile(fs::path(BUILD_ROOT) / GetParam().preset / "sfxstub.exe"), &error);
    ASSERT_TRUE(packed) << error;
    auto directory = [](const PeImage& pe, int index) {
        size_t directories = pe.U32(0x3C) + 24 + (pe.pe32plus ? 112 : 96);
        uint32_t rva = pe.U32(directories + 8 * index), size = pe.U32(directories + 8 * index + 4);
        std::optional<uint32_t> at = pe.FileOffset(rva);
        if (!at || *at + size > pe.bytes.size()) return std::vector<uint8_t>{};
        return std::vector<uint8_t>(pe.bytes.begin() + *at, pe.bytes.begin() + *at + size);
    };
    std::vector<uint8_t> relocations = directory(*packed, 5);
    EXPECT_GT(relocations.size(), 8u);
    EXPECT_EQ(relocations, directory(*linked, 5));
    EXPECT_EQ(directory(*packed, 2).size(), directory(*linked, 2).size());
    const PeSection& code = linked->sections[linked->sections.size() - 3];
    EXPECT_EQ(code.name, ".text");
    EXPECT_EQ(packed->resourceRva, code.virtualAddress + (code.virtualSize + 7) / 8 * 8)
        << "the resources right behind the code section's own bytes";
    EXPECT_EQ(packed->sections.size() + 2, linked->sections.size()) << "the resources' and relocations' own sections are gone";
}

INSTANTIATE_TEST_SUITE_P(Builds, StubImageTest,
                         ::testing::Values(BuiltStub{"win32", 0x014C}, BuiltStub{"win64", 0x8664}),
                         [](const auto& info) { return std::string(info.param.preset); });

TEST(StubImageFields, WriteThenReadRoundTrips) {
    Bytes image(StubImageSize, 0);
    std::copy_n(ConfigMarkerText, ConfigMarkerSize, image.begin() + 4096);
    auto block = stubimage::FindConfigBlock(image);
    ASSERT_TRUE(block);
    stubimage::WriteFields(image, *block, {"@@Install.exe", "Info\r\nline", "Banner"});
    auto fields = stubimage::ReadFields(image, *block);
    EXPECT_EQ(fields.runField, stubimage::Padded("@@Install.exe", RunFieldSize));
    EXPECT_EQ(fields.infoText.substr(0, 10), "Info\r\nline");
    EXPECT_EQ(fields.bannerText.size(), BannerTextSize);
    std::copy_n(ConfigMarkerText, ConfigMarkerSize, image.begin() + 8192);
    std::string error;
    EXPECT_FALSE(stubimage::FindConfigBlock(image, &error));
    EXPECT_NE(error.find("more than once"), std::string::npos);
}
