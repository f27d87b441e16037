// The extraction driver.
#pragma once
#include "platform/win.h"

// The result texts of a run that reached the end of the archive.
inline constexpr char ResultPassedText[] = "CRC validation passed on all file( s )... extraction successful";
inline constexpr char ResultFailedText[] = "CRC validation failed";

extern bool AbortRequested;    // extraction stops at its next test
extern bool NamesHaveFolders;  // an entry name of this run held '\' or '/'
extern char* NameBuffer;       // this run's name buffer
extern bool CrcFailed;         // an entry of this run failed its CRC check
// Every global above, for code that must reset them all (the tests walk it).
#define EXTRACT_GLOBALS(X) X(AbortRequested) X(NamesHaveFolders) X(NameBuffer) X(CrcFailed)

void ExtractArchive(HWND dialog, bool quiet);
