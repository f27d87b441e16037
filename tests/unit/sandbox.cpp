#include "sandbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <fstream>

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "archive/extract.h"
#include "inflate/bit_input.h"
#include "inflate/block_codes.h"
#include "inflate/block_decoder.h"
#include "inflate/output_window.h"
#include "startup/after_extraction.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"
#include "ui/main_dialog.h"

Bytes ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteHostFile(const fs::path& path, const std::string& text) { WriteHostFile(path, BytesOf(text)); }

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

static void Fill(char* field, size_t size, const std::string& text) {
    std::fill_n(field, size, ' ');
    std::copy_n(text.data(), std::min(size, text.size()), field);
}

void SetConfigFields(const std::string& runField, const std::string& infoText, const std::string& banner) {
    Fill(StubConfig.RunField, RunFieldSize, runField);
    Fill(StubConfig.InfoText, InfoTextSize, infoText);
    Fill(StubConfig.BannerText, BannerTextSize, banner);
    StubConfig.BannerText[BannerTextSize] = 0;
}

void ResetStubGlobals() {
    SetupMode = ShowReadme = UserCancelled = AbortRequested = NamesHaveFolders = false;
    FirstPaintDone = StartRunning = false;
    DialogIcon = nullptr;
    ProgressFont = nullptr;
    std::fill(std::begin(DestDir), std::end(DestDir), 0);
    StubFileSize = 0;
    TextClear(ResultMessage);
    TextClear(FinalDir);
    TextClear(TempDir);
    TextClear(RunCommand);
    ArchiveHandle = nullptr;
    OutputHandle = nullptr;
    ArchiveOffset = 0;
    SeekPosition = 0;
    CompressedLeft = 0;
    LocalHeader = {};
    RunningCrc = 0;
    InputBuffer = nullptr;
    InputPos = 0;
    InputFill = 0;
    BitBuffer = 0;
    BitCount = 0;
    BytesPastEnd = 0;
    DataRanOut = false;
    WindowMemory = OutputWindow = nullptr;
    WindowPos = 0;
    FixedLitTable = FixedDistTable = {};
    FastPathsOff = false;
    SetConfigFields("");
}

void Sandbox::SetUp() {
    char pattern[] = "/tmp/sfxtest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fakewin::Reset();
    fakewin::MapDrive('C', root_.string());
    ResetStubGlobals();
    // The stub ends the process with exit code 0, which would read as a pass:
    // an end no test asked for fails instead. Death tests set their own hook.
    fakewin::OnExit([](unsigned code) {
        std::fprintf(stderr, "\nThe process ended (ExitProcess %u) in the middle of a test.\n", code);
        std::fflush(stderr);
        _exit(1);
    });
}

void Sandbox::TearDown() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path Sandbox::Host(const std::string& windowsPath) const { return fakewin::HostPath(windowsPath); }

void Sandbox::WriteProgram(const std::string& windowsPath, const Bytes& archive) {
    Bytes file(StubImageSize, 0);
    file.insert(file.end(), archive.begin(), archive.end());
    WriteHostFile(Host(windowsPath), file);
    fakewin::SetModulePath(windowsPath);
}
