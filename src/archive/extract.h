// The extraction driver.
#pragma once
#include "platform/win.h"

extern bool AbortRequested;    // extraction stops at its next test
extern bool NamesHaveFolders;  // an entry name of this run held '\' or '/'

void ExtractArchive(HWND dialog, bool quiet);
