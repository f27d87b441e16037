// The build command's options, parsed from a table that also yields --help.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sfxbuild/image/program_resources.h"
#include "sfxbuild/text/field_texts.h"

namespace sfxtools {

struct BuildOptions {
    std::string output;  // -o
    std::string input;   // the folder or ZIP file
    std::string stub;    // empty: the default places
    FieldRequest fields;
    ResourceRequest resources;  // manifest, version texts, icon
    std::optional<std::string> infoFile;
    int level = 6;
    int jobs = 0;  // compression threads; 0: one per processor
    int codePage = 1252;
    bool codePageGiven = false;  // --codepage: a rebuilt program's own code page does not count
    bool force = false;
    bool followLinks = false;  // pack links leading out of the input folder
    bool laterCaseWins = false;  // names differing only in case: the later replaces the earlier
    bool quiet = false;        // errors and warnings only: no progress, notes or summary
    bool help = false, version = false;
};

// True when an option sets the run field (--dest, --here, --setup, --readme).
bool SetsRunField(const BuildOptions& options);

// Parses the arguments after the program name. False with `error` for a
// usage error; --help and --version end the parse successfully.
bool ParseBuildOptions(const std::vector<std::string>& args, BuildOptions* options, std::string* error);

// The usage text, with one line per option of the table.
std::string BuildUsage();

}  // namespace sfxtools
