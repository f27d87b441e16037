#include "extraction_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "runtime/memory.h"
#include "format/config_fields.h"
#include "startup/program_flow.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

void FailOnUnexpectedExit() {
    fakewin::OnExit([](unsigned code) {
        std::fprintf(stderr, "\nThe process ended (ExitProcess %u) in the middle of a test.\n", code);
        std::fflush(stderr);
        _exit(1);
    });
}

void ExtractionTest::SetUp() {
    Sandbox::SetUp();
    FailOnUnexpectedExit();
}

void ExtractionTest::OpenProgram(const Bytes& archive, const std::string& destination) {
    WriteProgram("c:\\pack.exe", archive);
    ASSERT_LT(destination.size(), DestDirSize);
    std::strcpy(DestDir, destination.c_str());
    ArchiveHandle = CreateFileA("c:\\pack.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    StubFileSize = GetFileSize(ArchiveHandle, nullptr);
    ArchiveOffset = StubImageSize;
    CrcTable = static_cast<u32*>(Allocate(CrcTableBytes));
    BuildCrcTable();
}

void ExtractionTest::CloseProgram() {
    CloseHandle(ArchiveHandle);
    ArchiveHandle = nullptr;
    Release(CrcTable);
    CrcTable = nullptr;
}

void ExtractionTest::Extract(const Bytes& archive, const std::string& destination) {
    OpenProgram(archive, destination);
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
}

Tree ExtractionTest::Out() const {
    fs::path out = Host("c:\\out");
    return fs::is_directory(out) ? ReadFolderTree(out) : Tree{};
}

std::vector<std::string> ExtractionTest::DriveContents() const {
    std::vector<std::string> names;
    for (const TreeFile& f : ReadFolderTree(root_))
        if (f.name != "pack.exe") names.push_back(f.name);
    return names;
}

std::vector<std::string> ExtractionTest::Boxes() {
    std::vector<std::string> boxes;
    for (const auto& box : fakewin::MessageBoxes()) {
        EXPECT_EQ(box.owner, nullptr) << box.text;
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK)) << box.text;
        boxes.push_back(box.caption + "|" + box.text);
    }
    return boxes;
}

std::string ExtractionTest::Result() { return ResultMessage.Chars; }

std::string ExtractionTest::Banner() {
    const fakewin::ControlState* banner = fakewin::Control(IDC_BANNER);
    return banner ? banner->text : "(no banner control)";
}

bool ExtractionTest::StartAndAboutEnabled() {
    const fakewin::ControlState* start = fakewin::Control(IDC_START);
    const fakewin::ControlState* about = fakewin::Control(IDC_ABOUT);
    EXPECT_TRUE(start && about);
    if (!start || !about) return false;
    EXPECT_EQ(start->enabled, about->enabled);
    return start->enabled;
}

Tree Sorted(Tree tree) {
    std::sort(tree.begin(), tree.end(), [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    return tree;
}

Tree Pick(const Tree& tree, const std::vector<std::string>& names) {
    Tree picked;
    for (const TreeFile& f : tree)
        if (std::find(names.begin(), names.end(), f.name) != names.end()) picked.push_back(f);
    return Sorted(picked);
}
