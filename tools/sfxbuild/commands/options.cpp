/*
 * Turns the arguments of a build into BuildOptions and writes the help, both from the one Options
 * table. ParseBuildOptions finds the row for an argument, fetches its value and calls the row's
 * apply function, which stores it or refuses it. Rules that span several options wait for
 * CheckCombination after the last argument, because options may come in any order; only the
 * destination is checked on the way, by SetDestination. When parsing returns false, `error` holds
 * the message and the options may be half filled, so they must not be used.
 */
#include "sfxbuild/commands/options.h"

#include <algorithm>
#include <charconv>

#include "common/text/code_page.h"
#include "format/config_fields.h"
#include "format/run_field_format.h"

namespace sfxtools {

namespace {

using Apply = bool (*)(BuildOptions&, const std::string& value, std::string* error);

// One row describes an option fully, for the parser and the help alike. valueName does double
// duty: it is printed in the help, and its being null tells the parser that the option takes no
// value.
struct OptionRow {
    const char* name;       // long name, after "--"
    char letter;            // short name after "-", or 0
    const char* valueName;  // nullptr for a switch
    const char* help;
    Apply apply;
    // 0 leaves the size out of the help. The parser does not compare a value with it.
    size_t fieldSize = 0;   // the configuration field the value goes into, for the help
};

// Accepts the text only if the whole of it is a number in range, both ends included: "9x" stops
// before its end, "" and "+5" do not parse, and "-1" parses but lies below the range. A number out
// of range has already been written to *value, so the caller must stop on false.
bool ParseNumber(const std::string& text, int low, int high, int* value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && *value >= low && *value <= high;
}

// DefaultFolder stands for "none chosen yet". The same choice may be repeated, so with --dest A
// --dest B the later folder wins, while --here followed by --setup is refused.
bool SetDestination(BuildOptions& o, Destination d, const char* option, std::string* error) {
    if (o.fields.destination != Destination::DefaultFolder && o.fields.destination != d) {
        *error = std::string(option) + " cannot be combined with --dest, --here or --setup";
        return false;
    }
    o.fields.destination = d;
    return true;
}

// The help lists the rows in this order. The lambdas capture nothing, which lets them convert to
// the plain function pointer Apply. In a body such as `return o.output = v, true` the comma
// operator does the assignment first and then returns true. A new option needs a row here and a
// place in BuildOptions; the parser itself stays as it is.
const OptionRow Options[] = {
    {"output", 'o', "OUT", "write the program to OUT",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.output = v, true; }},
    {"dest", 0, "FOLDER", "extract into FOLDER (the user may change it); default c:\\temp",
     [](BuildOptions& o, const std::string& v, std::string* e) {
         // Stored before the destination is checked, which does no harm: a refusal ends the
         // parsing.
         o.fields.folder = v;
         return SetDestination(o, Destination::Folder, "--dest", e);
     },
     RunTextSize},
    {"here", 0, nullptr, "extract into the folder the program lies in",
     [](BuildOptions& o, const std::string&, std::string* e) {
         return SetDestination(o, Destination::ProgramFolder, "--here", e);
     }},
    {"readme", 0, nullptr, "open Readme.Txt after extraction",
     [](BuildOptions& o, const std::string&, std::string*) { return o.fields.readme = true, true; }},
    {"setup", 0, "PROGRAM", "extract into a temporary folder, run PROGRAM (a path in the archive), then delete it",
     [](BuildOptions& o, const std::string& v, std::string* e) {
         o.fields.program = v;
         return SetDestination(o, Destination::Setup, "--setup", e);
     },
     RunTextSize},
    {"info", 0, "TEXT", "information text for the About box; line breaks count 2 characters",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.fields.info = v, true; }, InfoTextSize},
    {"info-file", 0, "FILE", "read the information text from FILE: UTF-8 (with or without a BOM) or\n"
     "                          UTF-16 with a BOM",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.infoFile = v, true; }, InfoTextSize},
    {"banner", 0, "TEXT", "the line at the top of the dialog",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.fields.banner = v, true; },
     BannerTextSize},
    {"level", 0, "0-9", "Deflate level for a folder (default 6; 0 stores)",
     [](BuildOptions& o, const std::string& v, std::string* e) {
         // Level 0 is valid and means storing, so the range starts at 0, while --jobs below starts
         // at 1.
         if (ParseNumber(v, 0, 9, &o.level)) return true;
         *e = "--level takes a number from 0 to 9, not '" + v + "'";
         return false;
     }},
    {"jobs", 'j', "N", "compress on N threads (default: one per processor; the bytes do not change)",
     [](BuildOptions& o, const std::string& v, std::string* e) {
         if (ParseNumber(v, 1, 1024, &o.jobs)) return true;
         *e = "--jobs takes a number from 1 to 1024, not '" + v + "'";
         return false;
     }},
    {"codepage", 0, "N", "Windows code page of names and texts (default 1252, or the code page of a\n"
     "                          program given as INPUT; see below); utf-8 for names in any script\n"
     "                          (Windows 10 version 1903 or later)",
     [](BuildOptions& o, const std::string& v, std::string* e) {
         // Records that the user chose, since a codePage of 1252 could as well be the default.
         o.codePageGiven = true;
         if (const CodePage* page = FindCodePage(std::string_view(v))) return o.codePage = page->number, true;
         *e = "unknown code page '" + v + "' (known: " + KnownCodePages() + ")";
         return false;
     }},
    {"admin", 0, nullptr, "the program asks for administrator rights (for destinations under Program Files)",
     [](BuildOptions& o, const std::string&, std::string*) { return o.resources.admin = true, true; }},
    {"product-name", 0, "TEXT", "product name in the program's version resource (Explorer's Details)",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.productName = v, true; }},
    {"product-version", 0, "TEXT", "product version (its leading numbers are the file version too; without\n"
     "                          them give --file-version)",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.productVersion = v, true; }},
    {"file-version", 0, "N.N.N.N", "file version, up to four numbers (default: from --product-version)",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.fileVersion = v, true; }},
    {"company", 0, "TEXT", "company name in the version resource",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.company = v, true; }},
    {"description", 0, "TEXT", "file description in the version resource",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.description = v, true; }},
    {"copyright", 0, "TEXT", "copyright notice in the version resource",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.version.copyright = v, true; }},
    {"icon", 0, "FILE.ico", "the program's icon, in place of the stub's (its images must fit the stub's room)",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.resources.iconFile = v, true; }},
    {"stub", 0, "FILE", "the stub image to use: a file, or win32 (default) or win64 for the one built or\n"
     "                          installed beside the tool (win64 runs under Wine on 64-bit-only machines)",
     [](BuildOptions& o, const std::string& v, std::string*) { return o.stub = v, true; }},
    {"follow-links", 0, nullptr, "pack links that lead out of the input folder as the files they lead to",
     [](BuildOptions& o, const std::string&, std::string*) { return o.followLinks = true, true; }},
    {"later-case-wins", 0, nullptr, "let the later of two names that differ only in letter case replace the\n"
     "                          earlier, as Windows would (without it such names are refused)",
     [](BuildOptions& o, const std::string&, std::string*) { return o.laterCaseWins = true, true; }},
    {"quiet", 'q', nullptr, "show errors and warnings only (no progress, no summary)",
     [](BuildOptions& o, const std::string&, std::string*) { return o.quiet = true, true; }},
    {"force", 'f', nullptr, "replace OUT if it exists",
     [](BuildOptions& o, const std::string&, std::string*) { return o.force = true, true; }},
    {"help", 'h', nullptr, "show this help",
     [](BuildOptions& o, const std::string&, std::string*) { return o.help = true, true; }},
    {"version", 0, nullptr, "show the version",
     [](BuildOptions& o, const std::string&, std::string*) { return o.version = true, true; }},
};

// Names must match in full; a shortened form such as --out finds nothing and returns nullptr,
// which the parser reports as an unknown option.
const OptionRow* FindLong(const std::string& name) {
    for (const OptionRow& o : Options)
        if (name == o.name) return &o;
    return nullptr;
}

// Rows without a short name hold 0 as their letter. The first test skips them, so they cannot
// match whatever is passed in.
const OptionRow* FindShort(char letter) {
    for (const OptionRow& o : Options)
        if (o.letter && o.letter == letter) return &o;
    return nullptr;
}

// Only the first rule broken is reported, and conflicts come before a missing output or input.
// --info and --info-file count as given even with an empty value, because the test is whether they
// are set, not whether they hold text.
bool CheckCombination(const BuildOptions& o, std::string* error) {
    if (o.fields.readme && o.fields.destination == Destination::Setup)
        *error = "--readme cannot be combined with --setup (the temporary folder is deleted)";
    else if (o.fields.info && o.infoFile)
        *error = "--info cannot be combined with --info-file";
    else if (o.output.empty())
        *error = "no output given (-o OUT.exe)";
    else if (o.input.empty())
        *error = "no input given (a folder or a .zip file)";
    else
        return true;
    return false;
}

}  // namespace

// True when an option has asked for something other than the run field's defaults. --readme counts
// by itself, as it leaves the destination at DefaultFolder.
bool SetsRunField(const BuildOptions& o) {
    return o.fields.destination != Destination::DefaultFolder || o.fields.readme;
}

// A value may be attached or follow as the next argument: -oOUT, -o OUT, --output=OUT and --output
// OUT mean the same. Inputs may stand anywhere among the options. `options` is filled on top of
// what it holds, so the caller passes a fresh one to get the defaults.
bool ParseBuildOptions(const std::vector<std::string>& args, BuildOptions* options, std::string* error) {
    bool optionsEnd = false;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as an input, as does an empty
        // argument. After "--" everything is an input, which allows for names that begin with a
        // dash.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionRow* row;
        // Optional, so that an empty value differs from none: --info= sets an empty text, while
        // --info takes the next argument.
        std::optional<std::string> value;
        if (arg[1] == '-') {
            // Split at the first '=', so the value may hold more of them. For --level=9 the '=' is
            // at index 7, the name is the 5 characters from index 2, and the value is "9".
            size_t equals = arg.find('=');
            row = FindLong(arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            if (equals != std::string::npos) value = arg.substr(equals + 1);
        } else {
            row = FindShort(arg[1]);
            // All that follows the letter is its value, as in -j4. Switches therefore cannot be
            // bundled: -fq reads as -f with the value "q" and is refused below.
            if (arg.size() > 2) value = arg.substr(2);
        }
        if (!row) {
            *error = "unknown option " + arg;
            return false;
        }
        if (row->valueName && !value) {
            if (i + 1 == args.size()) {
                *error = "option --" + std::string(row->name) + " needs " + row->valueName;
                return false;
            }
            // The next argument is taken whatever it looks like. "-o -" depends on this, but it
            // also means that "-o --force" names a file --force.
            value = args[++i];
        } else if (!row->valueName && value) {
            *error = "option --" + std::string(row->name) + " takes no value";
            return false;
        }
        if (!row->apply(*options, value.value_or(""), error)) return false;
    }
    // Help and version need no input or output, so they skip the remaining checks. A bad option
    // anywhere on the line has still been refused before this point.
    if (options->help || options->version) return true;
    if (inputs.size() > 1) {
        *error = "one input only (a folder or a .zip file), not " + std::to_string(inputs.size());
        return false;
    }
    if (!inputs.empty()) options->input = inputs[0];
    return CheckCombination(*options, error);
}

// The option list is made from the table, so it cannot fall out of step with what the parser
// accepts.
std::string BuildUsage() {
    std::string text =
        "usage: sfxbuild [options] -o OUT.exe INPUT\n"
        "       sfxbuild inspect [--codepage N] PROGRAM.exe\n"
        "       sfxbuild layout\n"
        "\n"
        "Makes a self-extracting Windows program from INPUT, a folder or a .zip file.\n"
        "A program made by sfxbuild as INPUT keeps its settings, except those the\n"
        "options give anew.\n"
        "'inspect' shows the settings and entries of a program, and whether the stub\n"
        "extracts each entry.\n"
        "'layout' prints where a program keeps its parts, one fact a line, for scripts.\n"
        "\n"
        "options:\n";
    for (const OptionRow& o : Options) {
        std::string left = "  ";
        // Four blanks take the place of "-o, " so that the long names line up.
        left += o.letter ? std::string("-") + o.letter + ", " : "    ";
        left += std::string("--") + o.name;
        if (o.valueName) left += std::string(" ") + o.valueName;
        // Help texts start at column 26, or two blanks after a longer left part. "  -o, --output
        // OUT" has 18 characters and is padded to 26; the row for --product-version has 28 and
        // grows to 30. The continuation lines in the table are indented by the same 26 blanks, so
        // a change here has to be made there too.
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + o.help;
        if (o.fieldSize)
            text += "\n" + std::string(26, ' ') + "(at most " + std::to_string(o.fieldSize) +
                    " characters in the code page)";
        text += "\n";
    }
    text += "\ncode pages: " + KnownCodePages() + "\n";
    text += "\nOUT '-' writes the program to standard output. An OUT that is a link to a file\n"
            "is written through, as cp does: the file it leads to is replaced, the link stays.\n";
    text += "\nFiles are stored with Unix mode 0755 when they are programs or scripts (they\n"
            "begin with 'MZ', '#!' or an ELF header, or their name ends in .exe, .com, .bat,\n"
            ".cmd or .sh), else 0644; without write permission (read-only) 0555 or 0444.\n"
            "Times are stored in UTC; SOURCE_DATE_EPOCH caps every stored time.\n";
    text += "\nexit status: 0 done, 1 usage error, 2 input refused or unreadable\n";
    return text;
}

}  // namespace sfxtools
