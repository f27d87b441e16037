// `sfxbuild inspect PROGRAM.exe`: the mode and the three fields of a built
// program, and every entry of its archive with the stub's verdict on it.
// Exit status 0 when the stub extracts everything, 2 when it would not.
#pragma once
#include <string>
#include <vector>

#include "sfxbuild/commands/diagnostics.h"

namespace sfxtools {

int RunInspect(const std::vector<std::string>& args, const Console& console);

// A field's text for people: trailing blanks cut, CR LF as "\r\n", other
// control bytes as "\xNN", quotes as \", the rest decoded from the code page.
std::string ShowField(const std::string& field, int codePage);

}  // namespace sfxtools
