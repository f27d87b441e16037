/*
 * Dispatches the command line. RunSfxbuild wraps its streams in a Console and compares the first
 * argument with the Subcommands table; what matches no row goes to Build with its arguments
 * untouched. Build parses the options, answers help and version itself, and otherwise hands over
 * to RunBuild.
 */
#include "sfxbuild/commands/commands.h"

#include "sfxbuild/commands/build_command.h"
#include "sfxbuild/commands/diagnostics.h"
#include "sfxbuild/commands/inspect_command.h"
#include "sfxbuild/commands/layout_command.h"
#include "sfxbuild/commands/options.h"

namespace sfxtools {

namespace {

int Build(const std::vector<std::string>& args, const Console& given) {
    // Copied because `given` is const and quiet is known only after parsing; the copy still writes
    // to the same streams.
    Console console = given;
    // Without arguments the tool is being tried out: show how to use it.
    if (args.empty()) {
        console.err << BuildUsage();
        return ExitUsage;
    }
    BuildOptions options;
    std::string error;
    if (!ParseBuildOptions(args, &options, &error)) {
        console.Error(error);
        console.err << "(sfxbuild --help shows the options)\n";
        return ExitUsage;
    }
    if (options.help) {
        console.out << BuildUsage();
        return ExitSuccess;
    }
    if (options.version) {
        console.out << "sfxbuild " << SFXBUILD_VERSION << "\n";
        return ExitSuccess;
    }
    console.quiet = options.quiet;
    return RunBuild(options, console);
}

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args, const Console& console);
};

const Subcommand Subcommands[] = {
    {"inspect", RunInspect},
    {"layout", RunLayout},
};

}  // namespace

// Only args[0] is compared, so an input folder called inspect has to be written as ./inspect or
// come after an option or "--".
int RunSfxbuild(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    Console console{out, err, errIsTerminal};
    if (!args.empty())
        for (const Subcommand& sub : Subcommands)
            if (args[0] == sub.name) return sub.run({args.begin() + 1, args.end()}, console);
    return Build(args, console);
}

}  // namespace sfxtools
