// Test fixture: a fresh headless Windows world with drive C: mapped to a new
// temporary directory, the stub's globals cleared, and helpers to lay out a
// self-extracting program (stub image + archive) on that drive.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/fake.h"

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

Bytes ReadHostFile(const fs::path& path);
void WriteHostFile(const fs::path& path, const Bytes& bytes);
void WriteHostFile(const fs::path& path, const std::string& text);
Bytes BytesOf(const std::string& text);

// Sets the three fields of the stub's configuration block, blank-padded.
void SetConfigFields(const std::string& runField, const std::string& infoText = "", const std::string& banner = "");
// Clears every global of the stub to its start-of-process value.
void ResetStubGlobals();

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path on drive C: ("c:\a\b" or "a\b" from the root).
    fs::path Host(const std::string& windowsPath) const;
    // Writes a program file at the Windows path: a stub image of StubImageSize
    // bytes followed by `archive`, and makes it the module path.
    void WriteProgram(const std::string& windowsPath, const Bytes& archive);

    fs::path root_;  // host directory of C:
};
