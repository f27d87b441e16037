#include "sfxbuild/commands/layout_command.h"

#include "format/config_fields.h"
#include "format/entry_names.h"
#include "format/program_layout.h"

namespace sfxtools {

// One fact a line: a name, then its values separated by blanks. Field rows
// give the offset from the marker and the length.
int RunLayout(const std::vector<std::string>& args, const Console& console) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        console.out << "usage: sfxbuild layout\n\n"
                       "Prints where a program keeps its parts, one fact a line, for scripts.\n";
        return ExitSuccess;
    }
    if (!args.empty()) {
        console.Error("layout takes no arguments");
        return ExitUsage;
    }
    console.out << "stub-image-size " << StubImageSize << "\n"
                << "program-size-limit " << ProgramSizeLimit << "\n"
                << "config-marker " << ConfigMarkerText << "\n"
                << "run-field " << RunFieldOffset << " " << RunFieldSize << "\n"
                << "info-text " << InfoTextOffset << " " << InfoTextSize << "\n"
                << "banner-text " << BannerTextOffset << " " << BannerTextSize << "\n"
                << "trademark-sign " << TrademarkSignOffset << " " << TrademarkSignSize << "\n"
                << "entry-name-limit " << EntryNameLimit << "\n";
    return ExitSuccess;
}

}  // namespace sfxtools
