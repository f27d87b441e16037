/*
 * Reports on a finished program or a plain ZIP file without changing it. RunInspect maps the file,
 * splits off the stub image if there is one, reads the archive and settles on one code page, which
 * every later text goes through. The Print functions then write the settings, the entries and the
 * totals, while the exit status comes from PrintVerdict alone, which joins the stub's walk with
 * the problems found in the review. An archive without a readable central directory skips the
 * review and is judged by the walk only.
 */
#include "sfxbuild/commands/inspect_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/files/mapped_file.h"
#include "common/stub_image.h"
#include "common/zip/code_page_record.h"
#include "common/zip/zip_format.h"
#include "format/config_fields.h"
#include "format/run_field_format.h"
#include "sfxbuild/commands/build_command.h"
#include "sfxbuild/image/program_resources.h"
#include "sfxbuild/image/stub_source.h"
#include "sfxbuild/zip/archive_review.h"

namespace sfxtools {

namespace {

// codePage alone cannot tell a default 1252 from one the user asked for, so codePageGiven keeps
// that apart; RunInspect lets a recorded code page replace only the default.
struct InspectOptions {
    std::string program;
    int codePage = 1252;
    bool codePageGiven = false;  // else the code page a program records, or UTF-8 when its manifest sets it
    bool help = false;
};

constexpr char InspectUsage[] =
    "usage: sfxbuild inspect [--codepage N] FILE\n"
    "\n"
    "Shows what the stub does with FILE: a program made by sfxbuild (its settings\n"
    "and entries), or a plain .zip file (a dry run: the entries as the stub would\n"
    "extract them behind its image). Ends with a verdict and a totals line.\n"
    "\n"
    "options:\n"
    "  --codepage N    the code page the names are in (default: the one a program\n"
    "                  made by sfxbuild records, else 1252; a program whose\n"
    "                  manifest sets UTF-8 is read as UTF-8)\n"
    "  -h, --help      show this help\n"
    "\n"
    "exit status: 0 the stub extracts every entry, 1 usage error, 2 it would fail\n";

// Help ends the parsing at once, so arguments after it are not checked. Returns false with `error`
// set for a bad option, a second program or no program at all.
bool ParseInspectOptions(const std::vector<std::string>& args, InspectOptions* options, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            options->help = true;
            return true;
        }
        // A --codepage that comes last has no value to take; it fails this test and is reported by
        // the next branch as an unknown option. The ++i below moves on to the value, so the error
        // text then quotes the value and not the option.
        if (args[i] == "--codepage" && i + 1 < args.size()) {
            const CodePage* page = FindCodePage(std::string_view(args[++i]));
            options->codePageGiven = true;
            if (!page) {
                *error = "unknown code page '" + args[i] + "' (known: " + KnownCodePages() + ")";
                return false;
            }
            options->codePage = page->number;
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
    if (options->program.empty()) *error = "inspect needs a program or a ZIP file (sfxbuild inspect FILE)";
    return !options->program.empty();
}

std::string TrimBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// ShowField escapes quotes inside the text, so the closing quote added here cannot be mistaken for
// part of it.
std::string Quote(const std::string& text, const CodePage& page) { return "\"" + ShowField(text, page.number) + "\""; }

// The mode as the stub reads the run field.
void PrintMode(const stubimage::Fields& fields, const CodePage& page, std::ostream& out) {
    RunSettings run = ReadRunField(fields.runField.data());
    std::string text(run.Text, run.TextLength);
    switch (run.Mode) {
        case RunMode::Setup:
            out << "mode:        setup: extracts into a temporary folder c:\\TempN, runs " << Quote(text, page)
                << " from it, then deletes the folder\n";
            // Setup leaves early because the two lines at the end hold for the normal modes only:
            // neither a folder the user may change nor a readme is reported for a setup program.
            return;
        case RunMode::DefaultFolder: out << "mode:        normal: extracts into \"c:\\temp\" (the default)"; break;
        case RunMode::ProgramFolder: out << "mode:        normal: extracts into the folder the program lies in"; break;
        case RunMode::Folder: out << "mode:        normal: extracts into " << Quote(text, page); break;
    }
    out << "; the user may change it\n";
    out << "readme:      " << (run.Readme ? "opens Readme.Txt after extraction" : "no") << "\n";
}

const char* MethodName(uint16_t method) {
    switch (method) {
        case zip::MethodStored: return "stored";
        case zip::MethodDeflate: return "deflate";
        default: return nullptr;
    }
}

// Only the columns of bounded width go through the fixed buffer. The name has no length limit
// here, so it is streamed after it and cannot be cut off. The temporary string for an unknown
// method, such as "method 12", lives until the snprintf call is done.
void PrintEntry(const EntryReview& e, std::ostream& out) {
    const CentralEntry& c = *e.entry;
    const char* method = MethodName(c.method);
    char line[128];
    std::snprintf(line, sizeof line, "  %-3s %-9s %10u %10u  %08x  ", e.problems.empty() ? "ok" : "NO",
                  method ? method : ("method " + std::to_string(c.method)).c_str(), c.compressedSize,
                  c.uncompressedSize, c.crc32);
    out << line << e.display << "\n";
    for (const std::string& problem : e.problems) out << "        - " << problem << "\n";
}

// Looks up the files that the run field refers to by the names the stub uses, not by the display
// names. A missing setup program is a problem and returns false; a missing Readme.Txt gives just a
// note and leaves the result true.
bool CheckNamedFiles(const stubimage::Fields& fields, const ArchiveReview& review, std::ostream& out) {
    std::vector<std::string> names;
    for (const EntryReview& e : review.entries) names.push_back(e.stubName);
    RunSettings run = ReadRunField(fields.runField.data());
    if (run.Mode == RunMode::Setup && FindEntry(names, std::string(run.Text, run.TextLength)) < 0) {
        out << "problem:     the setup program is not in the archive\n";
        return false;
    }
    if (run.Readme && FindEntry(names, "Readme.Txt") < 0)
        out << "note:        the archive holds no Readme.Txt in its top folder\n";
    return true;
}

// The verdict is the stub's own walk; problems it does not see (names, the
// setup program) still make the status a refusal.
int PrintVerdict(const StubWalk& walk, bool noProblems, std::ostream& out) {
    // A failed walk gives status 2 whatever noProblems says. After a passed walk noProblems
    // decides: true gives 0, false gives 2 although the stub would extract everything.
    if (!walk.passed) {
        out << "verdict:     the stub would fail: " << walk.verdict << "\n";
        return ExitBadInput;
    }
    out << "verdict:     the stub extracts every entry" << (noProblems ? "" : ", with the problems above") << "\n";
    return noProblems ? ExitSuccess : ExitBadInput;
}

}  // namespace

// Printable bytes are gathered in `run` and decoded together, because one character may take
// several bytes in the code page; decoding byte by byte would break it. A byte to be escaped first
// flushes the run, which keeps the order. So the field a, CR, LF, b and three blanks is shown as
// a\r\nb. The code page must be one FindCodePage knows, since its result is dereferenced
// unchecked.
std::string ShowField(const std::string& field, int codePage) {
    std::string text = TrimBlanks(field), shown, run;
    const CodePage& page = *FindCodePage(codePage);
    auto flush = [&] {
        shown += DecodeFromCodePage(run, page);
        run.clear();
    };
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // The unsigned copy matters: where char is signed, bytes from 0x80 up would compare as
        // negative and be escaped as control bytes instead of being decoded.
        if (u >= 0x20 && u != 0x7F && c != '"') {
            run += c;
            continue;
        }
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
    flush();
    return shown;
}

namespace {

// The program's resources as Windows reads them: the manifest's execution
// level and code page, the version texts, the icon, and the room left.
void PrintResources(ByteSpan image, std::ostream& out) {
    // Resources that cannot be read are reported and nothing more: this function returns no
    // result, so they do not affect the verdict or the exit status.
    ResourceSummary summary;
    std::string error;
    if (!SummarizeResources(image, &summary, &error)) {
        out << "resources:   unreadable: " << error << "\n";
        return;
    }
    if (summary.manifest)
        out << "manifest:    runs " << (summary.executionLevel == "requireAdministrator" ? "as administrator" : "as the user")
            << " (" << summary.executionLevel << "); code page "
            << (summary.activeCodePage.empty() ? "the system's ANSI one" : summary.activeCodePage) << "\n";
    else
        out << "manifest:    none (Windows may guess it an installer and ask for administrator rights)\n";
    if (summary.version) {
        out << "version:     file " << summary.versionInfo.fileVersion << ", product "
            << summary.versionInfo.productVersion << "\n";
        for (const auto& [key, value] : summary.versionInfo.texts) out << "  " << key << ": \"" << value << "\"\n";
    }
    out << "icon:        ";
    for (size_t i = 0; i < summary.mainIcon.size(); ++i) out << (i ? "; " : "") << summary.mainIcon[i].Describe();
    out << (summary.mainIcon.empty() ? "none\n" : "\n");
    out << "room:        " << summary.roomLeft << " bytes left in the image for resources\n";
}

// The file as a program: its settings and where its archive starts. False
// for a file without a stub image in front (a plain ZIP file).
bool PrintProgram(ByteSpan bytes, const InspectOptions& options, const CodePage& page, stubimage::Fields* fields,
                  std::ostream& out) {
    // Returns before printing when there is no stub image. The sizes below rely on this, as
    // bytes.size() - StubImageSize would wrap around for a shorter file.
    if (!ReadProgramFields(bytes, fields)) return false;
    out << "program:     " << options.program << ", " << bytes.size() << " bytes; archive of "
        << bytes.size() - StubImageSize << " bytes at offset " << StubImageSize << "\n";
    PrintMode(*fields, page, out);
    out << "run field:   " << Quote(fields->runField, page) << "\n";
    out << "info text:   " << Quote(fields->infoText, page) << "\n";
    out << "banner:      " << Quote(fields->bannerText, page) << "\n";
    // Only the image part is passed on, so the archive behind it is not taken for resource data.
    PrintResources(bytes.first(StubImageSize), out);
    return true;
}

void PrintTotals(const ZipArchive& zip, const ArchiveReview& review, std::ostream& out) {
    // The sums are 64 bits wide, so that many entries with large sizes do not overflow them. Each
    // entry with problems adds 1 to `refused` however many it has: two entries with three problems
    // each count as 2.
    uint64_t compressed = 0, size = 0;
    size_t refused = 0;
    for (const CentralEntry& e : zip.entries) compressed += e.compressedSize, size += e.uncompressedSize;
    for (const EntryReview& e : review.entries) refused += !e.problems.empty();
    out << "total:       " << zip.entries.size() << (zip.entries.size() == 1 ? " entry, " : " entries, ") << size
        << " bytes (" << compressed << " compressed), " << refused << " refused\n";
}

}  // namespace

// The order matters: the code page has to be final before any field or name is printed, and the
// size check comes before the archive is judged by its directory. Results and verdicts go to the
// output stream; only a wrong command line or a file that does not open goes to the error stream.
int RunInspect(const std::vector<std::string>& args, const Console& console) {
    InspectOptions options;
    std::string error;
    if (!ParseInspectOptions(args, &options, &error)) {
        console.Error(error);
        console.err << "(sfxbuild inspect --help shows the options)\n";
        return ExitUsage;
    }
    if (options.help) {
        console.out << InspectUsage;
        return ExitSuccess;
    }
    // Has to stay in scope to the end: `bytes` and `archive` are views into this mapping, not
    // copies.
    MappedFile file;
    if (!file.Open(options.program, &error)) {
        console.Error(error);
        return ExitBadInput;
    }
    ByteSpan bytes = file.Bytes();
    std::ostream& out = console.out;
    stubimage::Fields fields;
    bool program = ReadProgramFields(bytes, &fields);
    // A plain ZIP file is its own archive from the first byte; in a program it starts right behind
    // the image.
    ByteSpan archive = program ? bytes.subspan(StubImageSize) : bytes;
    ZipArchive zip;
    bool readable = ReadZip(archive, &zip, &error);
    // The manifest wins over the record, as Windows goes by it.
    CodePageVerdict verdict = readable ? JudgeCodePage(zip, program ? bytes : ByteSpan{}) : CodePageVerdict{};
    if (!verdict.warning.empty()) out << "warning:     " << verdict.warning << "\n";
    // The choice runs from weak to strong: 1252, then the page the archive or manifest yields,
    // then --codepage, and last a UTF-8 manifest, which overrides even --codepage with a note.
    if (!options.codePageGiven && verdict.page) options.codePage = verdict.page->number;
    // Windows runs a program whose manifest sets UTF-8 in UTF-8, whatever
    // code page the machine has.
    // (RunsInUtf8 keeps `error`, which may hold why the ZIP file is unreadable.)
    if (RunsInUtf8(bytes) && options.codePage != CodePage::Utf8CodePage) {
        if (options.codePageGiven)
            out << "note:        the program's manifest sets UTF-8, so its names are read as UTF-8, not as code page "
                << options.codePage << "\n";
        // Set after the note, which still prints the number the user gave.
        options.codePage = CodePage::Utf8CodePage;
    }
    // The lookup cannot fail here: the number is 1252, the UTF-8 constant or the number of a page
    // that FindCodePage or JudgeCodePage returned.
    const CodePage& page = *FindCodePage(options.codePage);
    if (program) PrintProgram(bytes, options, page, &fields, out);
    else
        out << "zip file:    " << options.program << ", " << bytes.size()
            << " bytes; shown as the stub would see it behind its image\n";

    // The stub refuses such a program before anything else, and so does this.
    if (StubImageSize + archive.size() > UINT32_MAX)
        return PrintVerdict(WalkLikeStub(archive, StubImageSize), true, out);
    // `error` still holds ReadZip's message at this point. With no list of entries there is
    // nothing to review or total, so the walk's verdict ends the report.
    if (!readable) {
        // Without a central directory the stub may still extract it: its walk tells.
        out << "archive:     no central directory: " << error << "\n";
        return PrintVerdict(WalkLikeStub(archive, StubImageSize), true, out);
    }
    ArchiveReview review = ReviewArchive(zip, archive, page, Reading::AsIs);
    out << "entries:     " << zip.entries.size() << " (names in code page " << page.number << ", " << page.title
        << ")\n";
    out << "  ok? method    compressed       size  crc-32    name\n";
    for (const EntryReview& e : review.entries) PrintEntry(e, out);
    for (const std::string& problem : review.problems) out << "problem:     " << problem << "\n";
    for (const std::string& warning : review.warnings) out << "note:        " << warning << "\n";
    if (program && zip.shift >= 0)
        out << "note:        the archive's offsets do not count the stub in front of it, so other ZIP tools warn"
               " about the program or refuse it (the stub does not read them; sfxbuild writes them right)\n";
    // A plain ZIP file has no run field, so `fields` is not looked at and the check counts as
    // passed.
    bool namedOk = !program || CheckNamedFiles(fields, review, out);
    bool noProblems = review.Accepted() && namedOk;
    int status = PrintVerdict(review.walk, noProblems, out);
    // The second review only decides whether to print the note. The status stays as it was, since
    // the file as it lies would still be refused.
    if (!program && status != ExitSuccess) {
        ArchiveReview build = ReviewArchive(zip, archive, page, Reading::ToBuild);
        if (build.Accepted())
            out << "note:        sfxbuild mends this when it builds a program from the file; the stub then"
                   " extracts every entry\n";
    }
    PrintTotals(zip, review, out);
    return status;
}

}  // namespace sfxtools
