#include "archive/extract.h"

bool AbortRequested;
bool NamesHaveFolders;

void ExtractArchive(HWND, bool) {}
