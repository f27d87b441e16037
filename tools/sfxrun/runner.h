// Running a self-extracting program through the headless Windows layer.
#pragma once
#include <ostream>
#include <string>

#include "options.h"

namespace sfxrun {

// Prepares the world (drives, module path, configuration fields, script)
// and runs the program flow. Prints every message box to `out` as it appears,
// then the shell requests the run made, then the exit line. Returns the
// program's exit status as ShellStatus gives it, or -1 with `error` set when
// the run could not be prepared. A process end inside the program
// (ExitProcess) prints the exit line and ends this process the same way.
int RunSelfExtractor(const Options& options, std::ostream& out, std::string* error);

// The program's exit status as this process's own: a POSIX status keeps 8
// bits, so a status of 255 or more (ERROR_CANCELLED, 1223, among them) becomes
// 255 rather than wrapping, perhaps to 0; the exit line holds it whole.
int ShellStatus(unsigned status);

// "shell: CALL VERB FILE [in DIR]", or "shell: SHFileOperationA delete NAMES".
std::string ShellLine(const fakewin::ShellRecord& call);

// "box: CAPTION | TEXT" with control characters written as \r, \n, \t, \xNN.
std::string BoxLine(const std::string& caption, const std::string& text);

}  // namespace sfxrun
