// The driver's script: one step per line, a command word and the rest of the
// line as its argument, taken verbatim (paths keep their backslashes).
// Blank lines and lines starting with '#' are skipped.
#pragma once
#include <string>
#include <vector>

namespace drv {

struct Step {
    int line;              // 1-based line in the script, for messages
    std::string command;
    std::string argument;  // everything after the first blank, may be empty
};

// False with `error` set when the file cannot be read.
bool ReadScript(const char* path, std::vector<Step>& steps, std::string& error);

}  // namespace drv
