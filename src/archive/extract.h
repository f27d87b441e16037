// The extraction driver.
#pragma once
#include "platform/win.h"

// The result texts of a run that reached the end of the archive.
inline constexpr char ResultPassedText[] = "CRC validation passed on all file( s )... extraction successful";
inline constexpr char ResultFailedText[] = "CRC validation failed";

extern bool AbortRequested;    // extraction stops at its next test
extern bool NamesHaveFolders;  // an entry name of this run held '\' or '/'

void ExtractArchive(HWND dialog, bool quiet);
