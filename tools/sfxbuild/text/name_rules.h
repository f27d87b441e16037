// What an entry name must be for the stub to write the file it names on
// Windows. The stub's own rule (JudgeEntryName, with its reason) comes first,
// so the tool and the stub never disagree; the rest are names the stub would
// cut, refuse as too long, or fail to make folders for half-way through.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sfxtools {

// Every reason why the stub cannot extract a file by this name; empty when it
// can. `name` is the name as the stub will read it (code page bytes, '/' or
// '\' between components, a folder entry's trailing separator kept).
std::vector<std::string> JudgeStubName(std::string_view name);

// True for a folder entry ("docs/"): the stub does not know them and would
// try to create a file by that name.
bool IsFolderEntryName(std::string_view name);

// The name as Windows matches it: '/' between components, letter case folded.
std::string FoldedKey(std::string_view name);

// Names that collide on Windows, where letter case and the separator do not
// count: two names for one file are an error, since Windows keeps one file
// of the two (a warning that says which wins when `laterWins`: the later
// entry replaces the earlier's contents); a file that stands where another
// entry needs a folder makes extraction fail (an error).
struct NameClashes {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
// `names` are stub names in the order the stub extracts them; `display` the
// same names as UTF-8 for messages.
NameClashes FindNameClashes(const std::vector<std::string>& names, const std::vector<std::string>& display,
                            bool laterWins);

}  // namespace sfxtools
