// sfxrun: runs a self-extracting program on Linux, headless. See UsageText.
#include <iostream>

#include "options.h"
#include "runner.h"

// Bad arguments send the usage to standard error and end with 2; asked-for help goes to standard
// output and ends with 0. Help wins when --version is given too.
int main(int argc, char** argv) {
    sfxrun::Options options;
    std::string error;
    if (!sfxrun::ParseOptions(argc, argv, &options, &error)) {
        std::cerr << "sfxrun: " << error << "\n" << sfxrun::UsageText();
        return 2;
    }
    if (options.help) {
        std::cout << sfxrun::UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << "sfxrun " << SFXRUN_VERSION << "\n";
        return 0;
    }
    int code = sfxrun::RunSelfExtractor(options, std::cout, &error);
    // A negative code means the run failed with a message in error; others become the exit status.
    if (code < 0) {
        std::cerr << "sfxrun: " << error << "\n";
        return 2;
    }
    return code;
}
