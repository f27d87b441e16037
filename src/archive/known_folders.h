// Folders an extraction run has already found or made. Every existence test
// is a folder scan under Windows, and the entries of an archive keep coming
// back to the same few folders, so a file going into a remembered folder is
// created without testing again. A remembered folder may have been removed
// meanwhile by someone else: the caller checks in full whenever a create in
// it fails, so the outcome is the same as with every test made.
#pragma once
#include "runtime/text.h"

void ForgetKnownFolders();
// `folder` as the entry's full path spells it, without a trailing backslash.
void RememberFolder(const Text& folder);
bool IsKnownFolder(const Text& folder);
