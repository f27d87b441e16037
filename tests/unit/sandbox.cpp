/*
 * Gives each test a scratch directory as drive C: and cleared stub globals, so that nothing
 * carries over from the test before, and drops the directory in TearDown.
 */
#include "sandbox.h"

#include "format/config_fields.h"

void Sandbox::SetUp() {
    scratch_.emplace();
    root_ = scratch_->path();
    fakewin::Reset();
    fakewin::MapDrive('C', root_.string());
    ResetStubGlobals();
    FailOnUnexpectedExit();  // death tests set their own hook
}

void Sandbox::TearDown() { scratch_.reset(); }

fs::path Sandbox::Host(const std::string& windowsPath) const { return fakewin::HostPath(windowsPath); }

void Sandbox::WriteProgram(const std::string& windowsPath, const Bytes& archive) {
    // The stub image is all zero bytes; it is there for its length, which puts the archive at
    // offset StubImageSize.
    Bytes file(StubImageSize, 0);
    file.insert(file.end(), archive.begin(), archive.end());
    WriteHostFile(Host(windowsPath), file);
    fakewin::SetModulePath(windowsPath);
}

std::vector<std::string> Sandbox::DriveContents() const {
    std::vector<std::string> names;
    for (const TreeFile& f : ReadFolderTree(root_))
        if (f.name != "pack.exe") names.push_back(f.name);
    return names;
}
