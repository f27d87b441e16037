// Creation of the folders along an entry's path.
#pragma once
#include "runtime/text.h"

// False when the path is refused (nothing created); true when every folder
// along it exists now. Does not return when a folder cannot be created.
bool CreateFolders(const Text& path);
