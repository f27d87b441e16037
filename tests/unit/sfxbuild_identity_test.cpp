// A program's identity: its administrator request, version texts and icon
// kept when it is built again, the names of its file in the version
// resource, and the version a product version without numbers would give.
#include <gtest/gtest.h>

#include "case_table.h"
#include "common/program/version_resource.h"
#include "format/program_layout.h"
#include "sfxbuild/image/program_identity.h"
#include "sfxbuild/image/program_resources.h"
#include "sfxbuild_fixture.h"

using namespace sfxtools;

namespace {

fs::path StubOf(const std::string& build) { return fs::path(BUILD_ROOT) / build / "sfxstub.exe"; }

// An .ico file of one square image, `size` pixels, 4 bits with a palette of
// 16 colours, as small as the stub's own; `shade` tells one icon from another.
std::string OneImageIcon(int size, char shade) {
    std::string image(40 + 16 * 4 + size * size / 2 + size * ((size + 31) / 32 * 4), shade);
    Put32At(image, 0, 40);
    Put32At(image, 4, size);
    Put32At(image, 8, 2 * size);
    Put16At(image, 12, 1);
    Put16At(image, 14, 4);
    std::string file(6 + 16, '\0');
    Put16At(file, 2, 1);
    Put16At(file, 4, 1);
    file[6] = file[7] = static_cast<char>(size);
    file[8] = 16;  // colours
    Put16At(file, 6 + 4, 1);
    Put16At(file, 6 + 6, 4);
    Put32At(file, 6 + 8, static_cast<uint32_t>(image.size()));
    Put32At(file, 6 + 12, static_cast<uint32_t>(file.size()));
    return file + image;
}

ResourceSummary Summary(const fs::path& program) {
    Bytes bytes = ReadHostFile(program);
    ResourceSummary summary;
    std::string error;
    EXPECT_TRUE(SummarizeResources(std::span(bytes).first(StubImageSize), &summary, &error)) << error;
    return summary;
}

std::map<std::string, std::string> Texts(const ResourceSummary& summary) {
    return {summary.versionInfo.texts.begin(), summary.versionInfo.texts.end()};
}

std::vector<std::vector<uint8_t>> IconData(const ResourceSummary& summary) {
    std::vector<std::vector<uint8_t>> data;
    for (const IconImage& image : summary.mainIcon) data.push_back(image.data);
    return data;
}

// ---------------------------------------------------------------- rebuilds

// A folder to pack, two icons, and builds from the stub `stub_`.
class IdentityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(StubOf(stub_))) << StubOf(stub_) << " (build the preset first)";
        WriteHostFile(scratch_ / "in" / "a.txt", std::string("some text\r\n"));
        WriteHostFile(scratch_ / "first.ico", OneImageIcon(16, 0x21));
        WriteHostFile(scratch_ / "second.ico", OneImageIcon(16, 0x42));
    }
    ToolRun Build(const std::string& name, std::vector<std::string> options, const std::string& input = "in") {
        fs::create_directories((scratch_ / name).parent_path());
        options.insert(options.begin(), {"-f", "--stub", StubOf(stub_).string(), "-o", (scratch_ / name).string()});
        options.push_back((scratch_ / input).string());
        return RunTool(options);
    }
    // The program every case rebuilds: administrator, version texts with a
    // file version of their own, the first icon.
    // The 64-bit stub has less room: fewer texts.
    void BuildFirst() {
        std::vector<std::string> version = {"--product-name", "Мои Tools", "--product-version", "2.1 beta",
                                            "--file-version", "2.1.7.9", "--company", "Vemix"};
        if (stub_ == "win64") version = {"--product-name", "Ω", "--file-version", "2.1.7.9"};
        version.insert(version.end(), {"--admin", "--icon", (scratch_ / "first.ico").string()});
        ToolRun run = Build("first.exe", version);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    ScratchDir scratch_;
    std::string stub_ = "win32";
};

// Both stubs: the 64-bit one, a vehicle for Wine, has less room.
class RebuiltIdentity : public IdentityFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        stub_ = GetParam();
        IdentityFixture::SetUp();
    }
};

// Nothing given: the rebuilt program is the same program to Windows, but
// for its file's names.
TEST_P(RebuiltIdentity, ARebuildWithoutOptionsKeepsAdminVersionTextsAndIcon) {
    BuildFirst();
    ToolRun run = Build("again.exe", {}, "first.exe");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("is a program made by sfxbuild: keeping its destination and mode, information text, "
                           "banner, administrator request (--admin), version texts and icon (options given "
                           "override them)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    ResourceSummary first = Summary(scratch_ / "first.exe"), again = Summary(scratch_ / "again.exe");
    EXPECT_EQ(again.executionLevel, "requireAdministrator");
    EXPECT_EQ(again.executionLevel, first.executionLevel);
    ASSERT_TRUE(again.version);
    EXPECT_EQ(again.versionInfo.fileVersion, "2.1.7.9");
    EXPECT_EQ(again.versionInfo.productVersion, first.versionInfo.productVersion);
    std::map<std::string, std::string> texts = Texts(first), kept = Texts(again);
    EXPECT_EQ(texts["OriginalFilename"], "first.exe");
    EXPECT_EQ(texts["InternalName"], "first");
    EXPECT_EQ(kept["OriginalFilename"], "again.exe") << "the names follow the new file";
    EXPECT_EQ(kept["InternalName"], "again");
    texts.erase("OriginalFilename"), texts.erase("InternalName");
    kept.erase("OriginalFilename"), kept.erase("InternalName");
    EXPECT_EQ(kept, texts);
    EXPECT_EQ(kept["FileVersion"], "2.1.7.9");
    EXPECT_EQ(IconData(again), IconData(first));
    EXPECT_NE(IconData(again), IconData(Summary(StubOf(stub_)))) << "the publisher's icon, not the stub's";

    // Built once more, under the first name: the same image to the byte.
    ToolRun twice = Build("same/first.exe", {}, "again.exe");
    ASSERT_EQ(twice.exitCode, 0) << twice.err;
    EXPECT_EQ(ReadHostText(scratch_ / "same/first.exe").substr(0, StubImageSize),
              ReadHostText(scratch_ / "first.exe").substr(0, StubImageSize));
}

// What an option gives anew replaces what the program had; the rest stays.
struct OverrideCase {
    std::string why;
    std::vector<std::string> options;  // "ICON" stands for the second icon
    const char* level;
    std::map<std::string, std::string> texts;  // expected, besides the file's names
    const char *fileVersion, *productVersion;
    bool secondIcon;
    const char* note;  // what the tool says it keeps, after "banner"
};

class RebuiltOverrides : public CaseTest<IdentityFixture, OverrideCase> {};

TEST_P(RebuiltOverrides, WhatAnOptionGivesReplacesWhatIsKept) {
    BuildFirst();
    const OverrideCase& c = GetParam();
    std::vector<std::string> options;
    for (const std::string& o : c.options) options.push_back(o == "ICON" ? (scratch_ / "second.ico").string() : o);
    ToolRun run = Build("again.exe", options, "first.exe");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("banner") + c.note + " (options given override them)"), std::string::npos)
        << run.err;
    ResourceSummary again = Summary(scratch_ / "again.exe");
    EXPECT_EQ(again.executionLevel, c.level);
    std::map<std::string, std::string> texts = Texts(again);
    texts.erase("OriginalFilename"), texts.erase("InternalName");
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(again.versionInfo.fileVersion, c.fileVersion);
    EXPECT_EQ(again.versionInfo.productVersion, c.productVersion);
    std::string icon = ReadHostText(scratch_ / (c.secondIcon ? "second.ico" : "first.ico")).substr(6 + 16);
    ASSERT_EQ(again.mainIcon.size(), 1u);
    EXPECT_EQ(std::string(again.mainIcon[0].data.begin(), again.mainIcon[0].data.end()), icon);
}

const std::map<std::string, std::string> FirstTexts = {
    {"CompanyName", "Vemix"}, {"FileVersion", "2.1.7.9"}, {"ProductName", "Мои Tools"},
    {"ProductVersion", "2.1 beta"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> texts,
                                        const std::map<std::string, std::string>& changes) {
    for (const auto& [key, value] : changes) texts[key] = value;
    return texts;
}

const OverrideCase Overrides[] = {
    {"a new icon", {"--icon", "ICON"}, "requireAdministrator", FirstTexts, "2.1.7.9", "2.1.0.0", true,
     ", administrator request (--admin) and version texts"},
    {"one text anew", {"--company", "Vemix GmbH"}, "requireAdministrator",
     With(FirstTexts, {{"CompanyName", "Vemix GmbH"}}), "2.1.7.9", "2.1.0.0", false,
     ", administrator request (--admin), other version texts and icon"},
    {"a new product version takes the file version with it", {"--product-version", "3.0"}, "requireAdministrator",
     With(FirstTexts, {{"ProductVersion", "3.0"}, {"FileVersion", "3.0"}}), "3.0.0.0", "3.0.0.0", false,
     ", administrator request (--admin), other version texts and icon"},
    {"a new file version alone", {"--file-version", "2.2"}, "requireAdministrator",
     With(FirstTexts, {{"FileVersion", "2.2.0.0"}}), "2.2.0.0", "2.1.0.0", false,
     ", administrator request (--admin), other version texts and icon"},
    {"admin given again", {"--admin", "--icon", "ICON", "--description", "Tools"}, "requireAdministrator",
     With(FirstTexts, {{"FileDescription", "Tools"}}), "2.1.7.9", "2.1.0.0", true, " and other version texts"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RebuiltOverrides, ::testing::ValuesIn(Overrides), ByWhy());

// A program without the options has nothing to keep beyond its fields, and
// a rebuild of it gets no version resource.
TEST_P(RebuiltIdentity, APlainProgramKeepsNothingMore) {
    ASSERT_EQ(Build("plain.exe", {}).exitCode, 0);
    ToolRun run = Build("again.exe", {}, "plain.exe");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("keeping its destination and mode, information text and banner (options"),
              std::string::npos)
        << run.err;
    ResourceSummary again = Summary(scratch_ / "again.exe");
    EXPECT_EQ(again.executionLevel, "asInvoker");
    EXPECT_FALSE(again.version);
    EXPECT_EQ(IconData(again), IconData(Summary(StubOf(stub_))));
}

INSTANTIATE_TEST_SUITE_P(Builds, RebuiltIdentity, ::testing::Values("win32", "win64"),
                         [](const auto& info) { return std::string(info.param); });

// The keeping itself, on images: a stand-in stub with no resources gives
// nothing to compare against, and nothing is kept.
TEST(KeepProgramIdentity, NothingFromWhatIsNoWindowsProgram) {
    ScratchDir scratch;
    Bytes fake = ReadHostFile(WriteFakeStub(scratch.path()));
    Bytes stub = ReadHostFile(StubOf("win32"));
    ResourceRequest request;
    EXPECT_TRUE(KeepProgramIdentity(fake, stub, &request).empty());
    EXPECT_TRUE(KeepProgramIdentity(stub, fake, &request).empty());
    EXPECT_TRUE(KeepProgramIdentity(std::span(stub).first(100), stub, &request).empty());
    EXPECT_FALSE(request.Any());
}

// ---------------------------------------------------------------- versions read back

// What a rebuild gives again from a version resource read back: the file
// version only where the product version does not give it.
struct ReadBackCase {
    std::string why;
    VersionFields built;
    std::optional<std::string> fileVersion;  // in the fields read back
};

class VersionReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(VersionReadBack, TheFieldsReadBackBuildTheSameResource) {
    const ReadBackCase& c = GetParam();
    std::vector<uint8_t> resource, again;
    std::string error;
    ASSERT_TRUE(BuildVersionResource(c.built, &resource, &error)) << error;
    VersionInfo info;
    ASSERT_TRUE(ReadVersionResource(resource, &info));
    VersionFields fields = VersionFieldsOf(info);
    EXPECT_EQ(fields.fileVersion, c.fileVersion);
    fields.originalFilename = c.built.originalFilename;
    fields.internalName = c.built.internalName;
    ASSERT_TRUE(BuildVersionResource(fields, &again, &error)) << error;
    EXPECT_EQ(again, resource);
}

VersionFields Fields(std::optional<std::string> product, std::optional<std::string> file) {
    VersionFields fields;
    fields.productName = "Tools";
    fields.productVersion = product;
    fields.fileVersion = file;
    fields.originalFilename = "Tools.exe";
    fields.internalName = "Tools";
    return fields;
}

const ReadBackCase ReadBacks[] = {
    {"the file version made from the product version", Fields("2.1 beta", {}), {}},
    {"a file version of its own", Fields("2.1 beta", "2.1.7.9"), "2.1.7.9"},
    {"a file version equal to the product version's numbers", Fields("2.1", "2.1"), "2.1.0.0"},
    {"a file version without a product version", Fields({}, "7.65535"), "7.65535.0.0"},
    {"a product version text without numbers beside a file version", Fields("beta", "1.0"), "1.0.0.0"},
    {"no versions at all", Fields({}, {}), "0.0.0.0"},
};
INSTANTIATE_TEST_SUITE_P(Cases, VersionReadBack, ::testing::ValuesIn(ReadBacks), ByWhy());

// A program built before the tool refused it: product version "beta", file
// version 0.0.0.0. Its rebuild is refused the same way, with what to give.
TEST(VersionReadBack, AProductVersionThatGaveNoNumbersIsNotCarriedOn) {
    VersionInfo old{"0.0.0.0", "0.0.0.0", {{"FileVersion", "beta"}, {"ProductVersion", "beta"}}};
    VersionFields fields = VersionFieldsOf(old);
    EXPECT_EQ(fields.productVersion, "beta");
    EXPECT_FALSE(fields.fileVersion);
    std::vector<uint8_t> resource;
    std::string error;
    EXPECT_FALSE(BuildVersionResource(fields, &resource, &error));
    EXPECT_NE(error.find("give --file-version"), std::string::npos) << error;
}

// ---------------------------------------------------------------- file names

struct NameCase {
    std::string why;
    std::string output;  // -o, in the scratch folder; "-" for standard output
    const char *original, *internal;  // nullptr: not in the resource
};

class VersionNames : public CaseTest<IdentityFixture, NameCase> {};

TEST_P(VersionNames, TheVersionResourceNamesTheProgramsFile) {
    const NameCase& c = GetParam();
    fs::path program = scratch_ / (c.output == "-" ? "piped.exe" : c.output);
    std::string messages;
    if (c.output == "-") {
        // The built tool, whose standard output is the program; in a
        // subshell, so that its redirections hold against the one Shell adds.
        std::string output;
        ASSERT_EQ(Shell("(" + Quoted(fs::path(BUILD_ROOT) / "host" / "sfxbuild") + " --stub " + Quoted(StubOf(stub_)) +
                            " --product-name Tools -o - " + Quoted(scratch_ / "in") + " > " + Quoted(program) +
                            " 2> " + Quoted(scratch_ / "messages.txt") + ")",
                        &output),
                  0)
            << output;
        messages = ReadHostText(scratch_ / "messages.txt");
    } else {
        ToolRun run = Build(c.output, {"--product-name", "Tools"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        messages = run.err;
    }
    ResourceSummary summary = Summary(program);
    std::map<std::string, std::string> texts = Texts(summary);
    if (c.original) {
        EXPECT_EQ(texts["OriginalFilename"], c.original);
        EXPECT_EQ(texts["InternalName"], c.internal);
    } else {
        EXPECT_FALSE(texts.count("OriginalFilename"));
        EXPECT_FALSE(texts.count("InternalName"));
        EXPECT_NE(messages.find("standard output, which has no file name: its version resource names no "
                                "OriginalFilename or InternalName"),
                  std::string::npos)
            << messages;
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : summary.versionInfo.texts) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "the keys in alphabetical order";
}

const NameCase Names[] = {
    {"a program", "MyTools.exe", "MyTools.exe", "MyTools"},
    {"a name beyond ASCII", "Мои инструменты.exe", "Мои инструменты.exe", "Мои инструменты"},
    {"a folder in front", "sub/dir/Setup.EXE", "Setup.EXE", "Setup"},
    {"two dots", "tools-2.1.exe", "tools-2.1.exe", "tools-2.1"},
    {"no extension", "installer", "installer", "installer"},
    {"standard output", "-", nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, VersionNames, ::testing::ValuesIn(Names), ByWhy());

}  // namespace
