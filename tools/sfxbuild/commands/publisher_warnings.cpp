#include "sfxbuild/commands/publisher_warnings.h"

#include <algorithm>
#include <string_view>

namespace sfxtools {

namespace {

// The variables Windows sets for Program Files, lower case.
constexpr const char* ProgramFilesVariables[] = {"%programfiles%", "%programfiles(x86)%"};
constexpr std::string_view ProgramFilesFolder = "\\program files";  // at the root of a drive
constexpr std::string_view SystemDrive = "%systemdrive%";
// Variables whose value belongs to the user the program runs as.
constexpr const char* PerUserVariables[] = {"%LOCALAPPDATA%", "%APPDATA%",   "%USERPROFILE%",
                                            "%TEMP%",         "%TMP%",       "%HOMEPATH%"};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

bool Holds(const std::string& lowered, const std::string& mark) { return lowered.find(Lower(mark)) != std::string::npos; }

// `lowered` begins with a Program Files variable, or names the folder (or
// "Program Files (x86)") at the root of a drive; a folder of that name
// elsewhere, such as in the user's profile, is the user's own.
bool UnderProgramFiles(std::string lowered) {
    std::replace(lowered.begin(), lowered.end(), '/', '\\');
    for (const char* variable : ProgramFilesVariables)
        if (lowered.starts_with(variable)) return true;
    std::string_view rest = lowered;
    if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
    else if (rest.starts_with(SystemDrive)) rest.remove_prefix(SystemDrive.size());
    if (!rest.starts_with(ProgramFilesFolder)) return false;
    rest.remove_prefix(ProgramFilesFolder.size());
    return rest.empty() || rest.starts_with("\\") || rest.starts_with(" (x86)");
}

}  // namespace

std::vector<std::string> DestinationWarnings(const FieldRequest& fields, bool admin) {
    std::vector<std::string> warnings;
    if (fields.destination != Destination::Folder) return warnings;
    std::string folder = Lower(fields.folder);
    if (!admin && UnderProgramFiles(folder))
        warnings.push_back("--dest '" + fields.folder +
                           "' lies under Program Files, where only administrators may write, and the program runs "
                           "as the user: give --admin, or a per-user folder such as %LOCALAPPDATA%\\Programs");
    if (!admin) return warnings;
    for (const char* variable : PerUserVariables)
        if (Holds(folder, variable)) {
            warnings.push_back(std::string("--admin with ") + variable + " in --dest '" + fields.folder +
                               "': the program runs as the administrator who approves it, and " + variable +
                               " is that account's, not always the user's: leave out --admin for a per-user folder, "
                               "or give one all users share such as %ProgramFiles%");
            break;
        }
    return warnings;
}

std::string Utf8Advice(const std::vector<std::string>& refusals, const CodePage& page) {
    if (page.IsUtf8() || std::none_of(refusals.begin(), refusals.end(), IsCodePageRefusal)) return "";
    return "code page " + std::to_string(page.number) +
           " cannot hold every name and text: --codepage utf-8 takes every script (for Windows 10 version 1903 or "
           "later)";
}

}  // namespace sfxtools
