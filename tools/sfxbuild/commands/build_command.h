// The build: stub image with its fields filled in, followed by the archive
// made from a folder or taken (and if need be rewritten) from a ZIP file.
// The written program is read back and judged as the stub would see it
// before it takes the target's name.
#pragma once
#include "sfxbuild/commands/diagnostics.h"
#include "sfxbuild/commands/options.h"

namespace sfxtools {

int RunBuild(const BuildOptions& options, const Console& console);

// The entry that matches `program` the way Windows finds a file: without
// regard to ASCII letter case, '/' and '\' alike. Index into `names`, or -1.
int FindEntry(const std::vector<std::string>& names, const std::string& program);

}  // namespace sfxtools
