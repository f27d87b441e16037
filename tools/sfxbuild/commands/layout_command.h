// `sfxbuild layout`: the facts of the program's layout that scripts need
// (the image size, the configuration marker, where each field lies), printed
// from the same definitions the stub is built from, so no script keeps a copy.
#pragma once
#include <string>
#include <vector>

#include "sfxbuild/commands/diagnostics.h"

namespace sfxtools {

int RunLayout(const std::vector<std::string>& args, const Console& console);

}  // namespace sfxtools
