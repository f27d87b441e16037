// The stub's process-wide state, set up and torn down the way the program
// does it, for tests, benchmarks and the fuzz target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

// Every global of the stub back to its start-of-process value (zero), and the
// configuration fields blank.
void ResetStubGlobals();
// A fresh process: the memory an earlier run left held (one the stub ended
// midway keeps its buffers) released, every global reset, the Windows layer
// reset.
void StartStubProcess();
// Names of the globals ResetStubGlobals clears, as the stub's headers list them.
const std::vector<std::string>& StubGlobalNames();

// Sets the three fields of the stub's configuration block, blank-padded.
void SetConfigFields(const std::string& runField, const std::string& infoText = "", const std::string& banner = "");

// The CRC table, allocated and built as the program does at start; and freed.
void StartCrcTable();
void EndCrcTable();

// Opens `windowsPath` as the program's own file (ArchiveHandle, StubFileSize)
// with the archive at `offset`; false when it cannot be opened.
bool OpenArchiveFile(const char* windowsPath, int32_t offset);
void CloseArchiveFile();

// One entry's decode or copy: the archive file open from its start, the output
// file created, CompressedLeft and the CRC register set; false when either
// file cannot be opened. EndEntry closes both and gives the entry's CRC-32.
bool BeginEntry(const char* archivePath, const char* outputPath, int32_t compressedSize);
uint32_t EndEntry();

// An ExitProcess no caller asked for ends the process with a failure instead
// of the stub's code 0, which would read as a pass.
void FailOnUnexpectedExit();
