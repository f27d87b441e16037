/*
 * Stages the program file and the stub's globals, runs the main dialog over them, then reads the
 * outcome back from those globals, the fake window layer and the host folder behind drive C:.
 * OpenProgram and CloseProgram bracket a run, so a test can inject a fault between them.
 */
#include "extraction_fixture.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_input.h"
#include "format/config_fields.h"
#include "startup/program_flow.h"
#include "ui/about.h"
#include "ui/main_dialog.h"

void ExtractionTest::OpenProgram(const Bytes& archive, const std::string& destination) {
    WriteProgram("c:\\pack.exe", archive);
    // strcpy checks no bounds; strictly less leaves room for the terminating zero.
    ASSERT_LT(destination.size(), DestDirSize);
    std::strcpy(DestDir, destination.c_str());
    ASSERT_TRUE(OpenArchiveFile("c:\\pack.exe", StubImageSize));
    StartCrcTable();
}

void ExtractionTest::CloseProgram() {
    CloseArchiveFile();
    EndCrcTable();
}

void ExtractionTest::Extract(const Bytes& archive, const std::string& destination) {
    OpenProgram(archive, destination);
    RunDialog(GetModuleHandleA(nullptr), "MainDialog", nullptr, MainDialogProc);
    CloseProgram();
}

Tree ExtractionTest::Out() const {
    fs::path out = Host("c:\\out");
    // A run that stops before creating the folder reads as an empty tree.
    return fs::is_directory(out) ? ReadFolderTree(out) : Tree{};
}

std::vector<std::string> ExtractionTest::Boxes() {
    std::vector<std::string> boxes;
    for (const auto& box : fakewin::MessageBoxes()) {
        // These checks don't stop the loop: a box with the wrong owner or type fails the test yet
        // is still listed.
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
    // EXPECT_TRUE carries on after failing, so this return guards the dereferences below.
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
    // Listed names the tree lacks are skipped: if after.txt was not extracted, picking it gives an
    // empty tree and the caller's comparison fails.
    for (const TreeFile& f : tree)
        if (std::find(names.begin(), names.end(), f.name) != names.end()) picked.push_back(f);
    return Sorted(picked);
}
