// The tool's entry: picks the subcommand from a table (the build when none
// is named) and runs it. main() only hands over its arguments and streams.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace sfxtools {

// `args` are the arguments after the program name; `errIsTerminal` says
// whether a person watches the error stream (progress is shown there).
int RunSfxbuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool errIsTerminal = false);

}  // namespace sfxtools
