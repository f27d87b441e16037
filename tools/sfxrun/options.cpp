/*
 * Turns the command line into an Options value by way of one table that also produces the usage
 * text. ParseOptions finds the row for each option, settles where its value comes from and calls
 * the row's apply function at once, so drives, variables and user actions are queued in
 * command-line order. The apply functions check their own values and report through Fail.
 */
#include "options.h"

#include <cctype>
#include <cstdlib>

#include "display_text.h"
#include "ui/resources/control_ids.h"

namespace sfxrun {
namespace {

// An option's parsing and its help in one row. A row with a null valueName gets an empty value in
// apply, which must set error whenever it returns false.
struct OptionRow {
    const char* name;
    const char* valueName;  // null: the option takes no value
    const char* help;
    bool (*apply)(Options& options, const std::string& value, std::string* error);
};

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

bool ApplyDrive(Options& o, const std::string& value, std::string* error) {
    // The minimum of three characters demands at least one for the folder: "d=/tmp" becomes drive
    // D with "/tmp", while "d=" is refused.
    if (value.size() < 3 || !std::isalpha(static_cast<unsigned char>(value[0])) || value[1] != '=')
        return Fail(error, "--drive wants L=DIR, got '" + value + "'");
    o.drives.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))), value.substr(2)});
    return true;
}

bool ApplyModule(Options& o, const std::string& value, std::string*) {
    o.module = value;
    return true;
}

bool ApplyDest(Options& o, const std::string& value, std::string*) {
    o.actions.push_back({fakewin::UserAction::SetText, IDC_DESTDIR, value, 0});
    return true;
}

bool ApplyCancel(Options& o, const std::string&, std::string*) {
    o.actions.push_back({fakewin::UserAction::Press, IDC_CANCEL, "", 0});
    return true;
}

// Queues the same press as --cancel, but with K in the last field, where --cancel puts 0.
bool ApplyCancelAt(Options& o, const std::string& value, std::string* error) {
    char* end = nullptr;
    long k = std::strtol(value.c_str(), &end, 10);
    // The end pointer catches trailing text such as "3x". An empty value needs its own test,
    // because strtol leaves the end pointer at the terminator there too.
    if (value.empty() || *end || k < 1 || k > 1000000) return Fail(error, "--cancel-at wants a number >= 1");
    o.actions.push_back({fakewin::UserAction::Press, IDC_CANCEL, "", static_cast<int>(k)});
    return true;
}

bool ApplyCodePage(Options& o, const std::string& value, std::string* error) {
    char* end = nullptr;
    long page = std::strtol(value.c_str(), &end, 10);
    // The range is tested first, so the number fits an int by the time KnownCodePage asks the C
    // library about it.
    if (value.empty() || *end || page < 1 || page > 65535 || !KnownCodePage(static_cast<int>(page)))
        return Fail(error, "--codepage wants a Windows code page number such as 1252, got '" + value + "'");
    o.codePage = static_cast<int>(page);
    return true;
}

bool ApplyEnv(Options& o, const std::string& value, std::string* error) {
    size_t equals = value.find('=');
    // Only the first equals sign splits: "A=b=c" gives the name A and the value "b=c". "A=" is a
    // variable with an empty value, and "=x" is refused for having no name.
    if (equals == 0 || equals == std::string::npos) return Fail(error, "--env wants NAME=VALUE, got '" + value + "'");
    o.environment.push_back({value.substr(0, equals), value.substr(equals + 1)});
    return true;
}

bool ApplyHelp(Options& o, const std::string&, std::string*) {
    o.help = true;
    return true;
}

bool ApplyVersion(Options& o, const std::string&, std::string*) {
    o.version = true;
    return true;
}

// A new option needs only a row here and its apply function. Rows appear in the usage in this
// order, and their names must differ, since the lookup keeps one match.
const OptionRow optionTable[] = {
    {"--drive", "L=DIR", "use folder DIR as drive L: (repeatable)", ApplyDrive},
    {"--module", "PATH", "the Windows path the program believes it was started from", ApplyModule},
    {"--dest", "TEXT", "type TEXT as the destination folder before pressing Start", ApplyDest},
    {"--cancel", nullptr, "press Cancel instead of Start", ApplyCancel},
    {"--cancel-at", "K", "press Cancel during extraction: at 1 right after Start, at K while file K-1 is shown",
     ApplyCancelAt},
    {"--codepage", "N",
     "the code page of the program's texts (shown in UTF-8) and names (compared as Windows does; default 1252; UTF-8 "
     "when the program's manifest sets it)",
     ApplyCodePage},
    {"--env", "NAME=VALUE", "a variable of the program's environment (repeatable; it has no other)", ApplyEnv},
    {"--help", nullptr, "show this text", ApplyHelp},
    {"--version", nullptr, "show the version", ApplyVersion},
};

}  // namespace

std::string UsageText() {
    std::string text =
        "usage: sfxrun [options] PROGRAM [DIR]\n\n"
        "Runs a self-extracting PROGRAM made by sfxbuild on Linux, without Windows and\n"
        "without a window: the program's own code extracts its files as it would on\n"
        "Windows, and Start is pressed for you unless a Cancel comes first.\n"
        "DIR (default: the current folder) is drive C: unless --drive C=... is given.\n"
        "Each message box the program shows is printed as 'box: CAPTION | TEXT' (line\n"
        "breaks and other control characters escaped); then come what the program asks\n"
        "Windows to open or delete, as 'shell: ...', and its end as 'exit: N'.\n"
        "sfxrun ends with N (255 for N of 255 or more: 1223, a cancel, among them);\n"
        "2 when the run cannot be prepared.\n"
        "\noptions:\n";
    for (const OptionRow& row : optionTable) {
        std::string left = std::string("  ") + row.name + (row.valueName ? std::string(" ") + row.valueName : "");
        // Pads the label to a fixed column: "  --drive L=DIR" has 15 characters and gets 7 spaces.
        // resize would also cut a label longer than 22, so names and value names must stay short.
        left.resize(22, ' ');
        text += left + row.help + "\n";
    }
    return text;
}

// Options and positional arguments may be mixed. Parsing stops at the first error, with the
// options applied before it still set in the result.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Only two dashes mark an option, so "-" and "-x" count as positional, while a bare "--"
        // is looked up and refused as unknown.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Split at the first equals sign, so "--drive=D=/data" gives the value "D=/data", the same
        // as "--drive D=/data".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionRow* row = nullptr;
        for (const OptionRow& s : optionTable)
            if (name == s.name) row = &s;
        if (!row) return Fail(error, "unknown option " + arg);
        if (row->valueName && !inlineValue) {
            if (i + 1 >= argc) return Fail(error, name + " wants " + row->valueName);
            // The next argument is taken whatever it looks like, even when it begins with dashes;
            // advancing i keeps it from being parsed again.
            value = argv[++i];
        } else if (!row->valueName && inlineValue) {
            return Fail(error, name + " takes no value");
        }
        if (!row->apply(*options, value, error)) return false;
    }
    // Comes before the positional checks so that --help works without a PROGRAM. A bad option
    // elsewhere on the line has already failed by now.
    if (options->help || options->version) return true;
    if (positional.empty()) return Fail(error, "no PROGRAM given");
    if (positional.size() > 2) return Fail(error, "too many arguments");
    options->program = positional[0];
    // Without a second argument the field keeps the value it had in the caller's Options.
    if (positional.size() == 2) options->cDirectory = positional[1];
    return true;
}

}  // namespace sfxrun
