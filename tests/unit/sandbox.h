// Test fixture: a fresh headless Windows world with drive C: mapped to a new
// temporary directory, the stub's globals cleared, and helpers to lay out a
// self-extracting program (stub image + archive) on that drive.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host_files.h"
#include "platform/linux/fake.h"
#include "stub_state.h"
#include "test_data.h"
#include "zlib_oracle.h"

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path on drive C: ("c:\a\b" or "a\b" from the root).
    fs::path Host(const std::string& windowsPath) const;
    // Writes a program file at the Windows path: a stub image of StubImageSize
    // bytes followed by `archive`, and makes it the module path.
    void WriteProgram(const std::string& windowsPath, const Bytes& archive);
    // Everything on drive C: but the program c:\pack.exe, sorted,
    // '/'-separated, folders with a trailing '/'.
    std::vector<std::string> DriveContents() const;

    std::optional<ScratchDir> scratch_;
    fs::path root_;  // host directory of C:
};
