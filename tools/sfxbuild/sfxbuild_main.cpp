// sfxbuild: makes a self-extracting program from a folder or a ZIP file.
#include <unistd.h>

#include <iostream>

#include "sfxbuild/commands.h"

int main(int argc, char** argv) {
    return sfxbuild::RunSfxbuild({argv + 1, argv + argc}, std::cout, std::cerr, isatty(STDERR_FILENO));
}
