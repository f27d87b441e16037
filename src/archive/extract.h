// The extraction driver.
#pragma once
#include "platform/win.h"
#include "runtime/text.h"

// The result texts of a run that reached the end of the archive.
inline constexpr char ResultPassedText[] = "CRC validation passed on all file( s )... extraction successful";
inline constexpr char ResultFailedText[] = "CRC validation failed";

extern bool AbortRequested;    // extraction stops at its next test
extern bool NamesHaveFolders;  // an entry name of this run held '\' or '/'
extern char* NameBuffer;       // this run's name buffer
extern bool CrcFailed;         // an entry of this run failed its CRC check
extern DWORD ProgressDrawnAt;  // tick of the last progress drawing
extern bool ProgressDrawn;     // some entry of this run has been drawn
extern bool ProgressOwed;      // the entry below was shown without its drawing
extern u32 OwedHeader;         // the owed entry's header position
extern Text OwedPath;          // the owed entry's path
// Every global above, for code that must reset them all (the tests walk it).
#define EXTRACT_GLOBALS(X)                                                                          \
    X(AbortRequested) X(NamesHaveFolders) X(NameBuffer) X(CrcFailed) X(ProgressDrawnAt) X(ProgressDrawn) \
    X(ProgressOwed) X(OwedHeader) X(OwedPath)

void ExtractArchive(HWND dialog, bool quiet);
