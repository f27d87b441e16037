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
    auto section = std::find_if(pe->sections.begin(), pe->sections.end(),
                                [](const PeSection& s) { return s.name == ".sfxcfg"; });
    ASSERT_NE(section, pe->sections.end());
    EXPECT_GE(*block, section->rawOffset);
    EXPECT_LE(*block + ConfigBlockSize, section->rawOffset + section->rawSize);

    stubimage::Fields fields = stubimage::ReadFields(bytes, *block);
    EXPECT_EQ(fields.runField, std::string(RunFieldSize, ' '));
    EXPECT_EQ(fields.infoText, std::string(InfoTextSize, ' '));
    EXPECT_EQ(fields.bannerText, stubimage::Padded("Unpacks its files into the folder below.", BannerTextSize));
    EXPECT_EQ(bytes[*block + BannerTextOffset + BannerTextSize], 0);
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
