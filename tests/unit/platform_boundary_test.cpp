// What the stub shares with the world around it, held against what is built:
// the Linux declarations of the Windows API against the calls the shipped
// images import, and the tests' reset list against the stub's globals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "pe_image.h"
#include "sandbox.h"
#include "sfxbuild_fixture.h"

namespace {

// Functions declared in the Linux layer's winapi.h.
std::set<std::string> DeclaredFunctions() {
    std::ifstream in(fs::path(SOURCE_DIR) / "src/platform/linux/winapi.h");
    std::set<std::string> names;
    std::regex declaration(R"(^(?:\[\[noreturn\]\]\s+)?[A-Za-z_]\w*\*?\s+(\w+)\()");
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (!line.starts_with("typedef") && std::regex_search(line, match, declaration)) names.insert(match[1]);
    return names;
}

// The 64-bit headers map SetClassLongA to its pointer-sized form.
std::string DeclaredName(const std::string& imported) {
    return imported == "SetClassLongPtrA" ? "SetClassLongA" : imported;
}

class WinapiDeclarations : public ::testing::TestWithParam<const char*> {};

TEST_P(WinapiDeclarations, AreExactlyTheImportsOfTheBuiltStub) {
    fs::path path = fs::path(BUILD_ROOT) / GetParam() / "sfxstub.exe";
    ASSERT_TRUE(fs::exists(path)) << path << " (build the " << GetParam() << " preset first)";
    std::string error;
    auto pe = ParsePe(ReadHostFile(path), &error);
    ASSERT_TRUE(pe) << error;
    std::set<std::string> imported;
    for (const std::string& name : pe->importedFunctions) imported.insert(DeclaredName(name));
    std::set<std::string> declared = DeclaredFunctions();
    ASSERT_GT(declared.size(), 30u) << "the declarations were not read";
    for (const std::string& name : imported) EXPECT_TRUE(declared.count(name)) << name << " imported, not declared";
    for (const std::string& name : declared) EXPECT_TRUE(imported.count(name)) << name << " declared, not imported";
}

INSTANTIATE_TEST_SUITE_P(Builds, WinapiDeclarations, ::testing::Values("win32", "win64"),
                         [](const auto& info) { return std::string(info.param); });

// Writable globals of the stub's code, as the symbol table of the host
// library gives them (the Linux layer's own are in namespace fakewin).
std::set<std::string> WritableGlobals() {
    std::string output;
    fs::path library = fs::path(BUILD_ROOT) / "host" / "libstubcore_san.a";
    EXPECT_EQ(Shell("nm -C --defined-only " + Quoted(library), &output), 0) << output;
    std::set<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>": B and b zero-filled data, D and d initialised data.
        if (line.size() < 20 || line[16] != ' ' || !std::strchr("BbDd", line[17])) continue;
        std::string name = line.substr(19);
        if (name.starts_with("__") || name.starts_with("fakewin::") || name.starts_with("std::") ||
            name.starts_with("guard variable") || name.starts_with("typeinfo") || name.find('.') != std::string::npos)
            continue;
        names.insert(name);
    }
    return names;
}

TEST(StubGlobals, ResetListHoldsEveryWritableGlobal) {
    std::set<std::string> listed(StubGlobalNames().begin(), StubGlobalNames().end());
    // Not cleared, and why: the configuration block is what the building tool
    // wrote (SetConfigFields sets it), the field names are references into it,
    // the tables of pointers are constant (they sit in data for their
    // relocations), and the process heap's handle is the same all along.
    std::set<std::string> kept{"StubConfig", "RunField", "InfoText", "BannerText", "(anonymous namespace)::Decoders",
                               "IsDeviceName(char const*, unsigned int)::Devices", "Heap()::heap"};
    std::set<std::string> globals = WritableGlobals();
    ASSERT_GT(globals.size(), 30u) << "the symbol table was not read";
    for (const std::string& name : globals)
        EXPECT_TRUE(listed.count(name) || kept.count(name)) << name << " is missing from the reset list";
    for (const std::string& name : listed) EXPECT_TRUE(globals.count(name)) << name << " is listed but not defined";
}

}  // namespace
