// sfxbuild: makes a self-extracting program from a folder or a ZIP file.
#include <iostream>

#include "common/platform/system.h"
#include "sfxbuild/commands/commands.h"

int main(int argc, char** argv) {
    return sfxtools::RunSfxbuild(sfxtools::platform::CommandLine(argc, argv), std::cout, std::cerr,
                                 sfxtools::platform::ErrorsGoToTerminal());
}
