// Shared helpers of the sfxbuild tests: ZIP archives built byte by byte in
// the tool's own terms (text, not bytes; through the one hand-made builder),
// a stand-in stub image, running the tool in-process, and trees to compare.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host_files.h"
#include "zlib_oracle.h"

// One entry of a hand-built archive.
struct RawEntry {
    std::string name;
    std::string data;            // uncompressed contents
    uint16_t method = 8;         // 8: raw Deflate through zlib; anything else: data stored as given
    uint16_t flags = 0;
    bool descriptor = false;     // flag bit 3: zeros in the local header, a signed descriptor behind the data
    std::string localExtra, centralExtra;
    std::string after;           // bytes between this entry and the next
};

// A hand-built archive and where its records lie.
struct RawZip {
    std::string bytes;
    std::vector<size_t> localOffsets;  // of each entry's local header, in `bytes`
    size_t centralOffset = 0;          // of the central directory, in `bytes`
};

// Entries in order, then the central directory and the end record. `prefix`
// goes in front; the recorded offsets count it when `prefixCounted`.
RawZip BuildRawZip(const std::vector<RawEntry>& entries, const std::string& prefix = "",
                   bool prefixCounted = false, const std::string& comment = "");

void Put16At(std::string& bytes, size_t at, uint16_t value);
void Put32At(std::string& bytes, size_t at, uint32_t value);

// A 31744-byte image with "MZ" and the configuration block at 4096 holding
// default fields, standing in for the Windows stub where its code is not needed.
fs::path WriteFakeStub(const fs::path& folder);
// The Windows stub built by the win32 preset.
fs::path BuiltStub();

struct ToolRun {
    int exitCode;
    std::string out, err;
};
// Runs sfxbuild in-process with these arguments (after the program name).
ToolRun RunTool(const std::vector<std::string>& args);
// Runs a shell command; its output (stdout and stderr) goes to `output`.
int Shell(const std::string& command, std::string* output = nullptr);
std::string Quoted(const fs::path& path);

// The names on which two trees differ (missing, extra, other bytes), one a
// line; empty when they are the same. Keeps failure messages short.
std::string TreeDifferences(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& actual);

// Runs `program` through the stub's own code on the headless Windows layer
// (build/host/sfxrun, which presses Start) with drive C: at `cDrive`; a
// program without a destination of its own extracts into c:\temp. Expects
// the run to end with the stub's success message and returns what it wrote
// below c:\temp. Names are the stub's code page bytes.
std::map<std::string, std::string> ExtractWithStub(const fs::path& program, const fs::path& cDrive);
