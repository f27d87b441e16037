// How the tool talks: results on the output stream, errors and warnings on
// the error stream prefixed with the tool's name, and the exit codes.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace sfxtools {

enum ExitCode {
    ExitSuccess = 0,
    ExitUsage = 1,     // the command line is wrong
    ExitBadInput = 2,  // an input is refused, or a file cannot be read or written
};

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress is shown only to a person watching
    bool quiet = false;          // notes are left out

    void Error(const std::string& message) const { err << "sfxbuild: error: " << message << "\n"; }
    void Warning(const std::string& message) const { err << "sfxbuild: warning: " << message << "\n"; }
    void Note(const std::string& message) const {
        if (!quiet) err << "sfxbuild: " << message << "\n";
    }
    // Prints every message; true when there was none.
    bool Errors(const std::vector<std::string>& messages) const {
        for (const std::string& m : messages) Error(m);
        return messages.empty();
    }
    void Warnings(const std::vector<std::string>& messages) const {
        for (const std::string& m : messages) Warning(m);
    }
};

}  // namespace sfxtools
