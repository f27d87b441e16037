/*
 * Reports what a built program will do when run, without extracting anything, and predicts whether
 * its stub could extract every entry. RunInspect parses the arguments, maps the file and checks
 * its first StubImageSize bytes, since the configuration fields and the archive behind the stub
 * can only be located once that check passes. It prints the fields first, then the archive's
 * review entry by entry, so a damaged archive still leaves the settings readable. The verdict line
 * and the exit code come from the same test and agree.
 */
#include "sfxbuild/inspect_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/stub_image.h"
#include "sfxbuild/archive_review.h"
#include "sfxbuild/build_command.h"
#include "sfxbuild/mapped_file.h"
#include "sfxbuild/stub_source.h"
#include "sfxbuild/zip_format.h"
#include "format/config_fields.h"

namespace sfxbuild {

namespace {

struct InspectOptions {
    std::string program;
    int codePage = 1252;
};

// Options and the program name may come in either order, and a repeated --codepage overrides the
// earlier one. Parsing stops at the first bad argument.
bool ParseInspectOptions(const std::vector<std::string>& args, InspectOptions* options, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        // A --codepage at the very end has no value to take, so it falls through to the branch
        // below and is reported as an unknown option.
        if (args[i] == "--codepage" && i + 1 < args.size()) {
            options->codePage = std::atoi(args[++i].c_str());
            // Refusing unknown numbers here is what lets RunInspect and ShowField dereference the
            // result of FindCodePage without a test of their own.
            if (!FindCodePage(options->codePage)) {
                *error = "unknown code page '" + args[i] + "' (known: " + KnownCodePages() + ")";
                return false;
            }
        } else if (args[i].starts_with("-")) {
            *error = "unknown option for inspect: " + args[i];
            return false;
        } else if (!options->program.empty()) {
            *error = "inspect takes one program";
            return false;
        } else {
            options->program = args[i];
        }
    }
    if (options->program.empty()) *error = "inspect needs a program (sfxbuild inspect PROGRAM.exe)";
    return !options->program.empty();
}

// Strips the spaces at the end only; leading spaces and other white space stay, and a field of
// nothing but spaces becomes empty.
std::string TrimBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Quote(const std::string& text, const CodePage& page) { return "\"" + ShowField(text, page.number) + "\""; }

// The mode as ParseRunField reads the run field.
void PrintMode(const stubimage::Fields& fields, const CodePage& page, std::ostream& out) {
    const std::string& run = fields.runField;
    // The first two characters are flags and the rest is a path: "%$Games   " gives the folder
    // "Games" and a readme that is opened. The field must hold at least two characters, because
    // substr(2) throws on a shorter one.
    std::string rest = TrimBlanks(run.substr(2));
    if (run[0] == '@' && run[1] == '@') {
        out << "mode:        setup: extracts into a temporary folder c:\\TempN, runs " << Quote(rest, page)
            << " from it, then deletes the folder\n";
        return;
    }
    // Without the '%' the path part is not shown, since the default folder applies whatever
    // follows the flags.
    if (run[0] != '%') out << "mode:        normal: extracts into \"c:\\temp\" (the default)";
    else if (rest.empty()) out << "mode:        normal: extracts into the folder the program lies in";
    else out << "mode:        normal: extracts into " << Quote(rest, page);
    out << "; the user may change it\n";
    out << "readme:      " << (run[1] == '$' ? "opens Readme.Txt after extraction" : "no") << "\n";
}

// Null for any other method, which tells PrintEntry to print the number instead.
const char* MethodName(uint16_t method) {
    switch (method) {
        case zip::MethodStored: return "stored";
        case zip::MethodDeflate: return "deflate";
        default: return nullptr;
    }
}

void PrintEntry(const EntryReview& e, std::ostream& out) {
    const CentralEntry& c = *e.entry;
    const char* method = MethodName(c.method);
    char line[128];
    // The widths match the heading that RunInspect prints; "method 12" just fills its nine
    // columns. The temporary string behind c_str() lives until snprintf returns. The name is
    // streamed separately, so its length cannot overrun or be cut by the buffer.
    std::snprintf(line, sizeof line, "  %-3s %-9s %10u %10u  %08x  ", e.problems.empty() ? "ok" : "NO",
                  method ? method : ("method " + std::to_string(c.method)).c_str(), c.compressedSize,
                  c.uncompressedSize, c.crc32);
    out << line << e.display << "\n";
    for (const std::string& problem : e.problems) out << "        - " << problem << "\n";
}

// Looks up the files that the run field relies on, by the names as the stub sees them rather than
// as displayed. Only a missing setup program returns false and spoils the verdict; a missing
// readme is just noted.
bool CheckNamedFiles(const stubimage::Fields& fields, const ArchiveReview& review, std::ostream& out) {
    std::vector<std::string> names;
    for (const EntryReview& e : review.entries) names.push_back(e.stubName);
    const std::string& run = fields.runField;
    if (run[0] == '@' && run[1] == '@' && FindEntry(names, TrimBlanks(run.substr(2))) < 0) {
        out << "problem:     the setup program is not in the archive\n";
        return false;
    }
    if (run[0] != '@' && run[1] == '$' && FindEntry(names, "Readme.Txt") < 0)
        out << "note:        the archive holds no Readme.Txt in its top folder\n";
    return true;
}

}  // namespace

// Turns a raw field into printable text: a"b followed by byte 1 is shown as a\"b\x01. The code
// page must be a known one, as the lookup is dereferenced unchecked.
std::string ShowField(const std::string& field, int codePage) {
    std::string text = TrimBlanks(field), shown, run;
    const CodePage& page = *FindCodePage(codePage);
    // Ordinary bytes are gathered and decoded together, so that a character of several bytes is
    // not split between two calls.
    auto flush = [&] {
        shown += DecodeFromCodePage(run, page);
        run.clear();
    };
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, fail the test for printable
        // characters and be printed as long hex numbers.
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F && c != '"') {
            run += c;
            continue;
        }
        // The text gathered so far must go out before the escape, or the two would change places.
        flush();
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '"') shown += "\\\"";
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            shown += hex;
        }
    }
    // Writes out what followed the last escape, or the whole text when nothing needed one.
    flush();
    return shown;
}

int RunInspect(const std::vector<std::string>& args, const Console& console) {
    InspectOptions options;
    std::string error;
    if (!ParseInspectOptions(args, &options, &error)) {
        console.Error(error);
        return ExitUsage;
    }
    const CodePage& page = *FindCodePage(options.codePage);
    MappedFile file;
    if (!file.Open(options.program, &error)) {
        console.Error(error);
        return ExitBadInput;
    }
    ByteSpan bytes = file.Bytes();
    // Only the stub's part is copied. A shorter file is copied whole, and the size test in
    // CheckStubBytes then refuses it.
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), StubImageSize));
    size_t block = 0;
    if (!CheckStubBytes(image, &block, &error)) {
        console.Error(options.program + ": " + error);
        return ExitBadInput;
    }
    stubimage::Fields fields = stubimage::ReadFields(image, block);
    std::ostream& out = console.out;
    // In range because CheckStubBytes has refused anything shorter than StubImageSize; a bare stub
    // gives an empty span.
    ByteSpan archive = bytes.subspan(StubImageSize);
    out << "program:     " << options.program << ", " << bytes.size() << " bytes; archive of " << archive.size()
        << " bytes at offset " << StubImageSize << "\n";
    PrintMode(fields, page, out);
    out << "run field:   " << Quote(fields.runField, page) << "\n";
    out << "info text:   " << Quote(fields.infoText, page) << "\n";
    out << "banner:      " << Quote(fields.bannerText, page) << "\n";

    ZipArchive zip;
    if (!ReadZip(archive, &zip, &error)) {
        out << "archive:     unreadable: " << error << "\n";
        return ExitBadInput;
    }
    ArchiveReview review = ReviewArchive(zip, archive, page, Reading::AsIs);
    out << "entries:     " << zip.entries.size() << " (names in code page " << page.number << ", " << page.title
        << ")\n";
    out << "  ok? method    compressed       size  crc-32    name\n";
    for (const EntryReview& e : review.entries) PrintEntry(e, out);
    for (const std::string& problem : review.problems) out << "problem:     " << problem << "\n";
    for (const std::string& warning : review.warnings) out << "note:        " << warning << "\n";
    if (zip.shift >= 0)
        out << "note:        the archive's offsets do not count the stub in front of it, so other ZIP tools warn"
               " about the program or refuse it (the stub does not read them; sfxbuild writes them right)\n";
    // Called before the verdict so that its problem line stands above it.
    bool namedOk = CheckNamedFiles(fields, review, out);
    size_t refused = 0;
    // Counts entries, not problems: an entry with three problems adds one.
    for (const EntryReview& e : review.entries) refused += !e.problems.empty();
    if (review.Accepted() && namedOk) {
        out << "verdict:     the stub extracts every entry\n";
        return ExitSuccess;
    }
    // Both counts can be 0 when only the setup program is missing; the reason is then in the line
    // CheckNamedFiles printed.
    out << "verdict:     the stub would fail: " << refused << " of " << zip.entries.size()
        << " entries cannot be extracted, " << review.problems.size() << " archive problem(s)\n";
    return ExitBadInput;
}

}  // namespace sfxbuild
