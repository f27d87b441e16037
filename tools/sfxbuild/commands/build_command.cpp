#include "sfxbuild/commands/build_command.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/files/mapped_file.h"
#include "common/platform/system.h"
#include "common/program/pe_image.h"
#include "common/stub_image.h"
#include "common/text/utf8.h"
#include "common/zip/code_page_record.h"
#include "format/config_fields.h"
#include "format/run_field_format.h"
#include "sfxbuild/commands/publisher_warnings.h"
#include "sfxbuild/files/option_file.h"
#include "sfxbuild/image/pe_checksum.h"
#include "sfxbuild/image/program_identity.h"
#include "sfxbuild/image/stub_source.h"
#include "sfxbuild/packing/folder_zip.h"
#include "sfxbuild/packing/stored_time.h"
#include "sfxbuild/text/text_file.h"
#include "sfxbuild/zip/archive_review.h"
#include "sfxbuild/zip/archive_rewrite.h"

namespace sfxtools {

namespace fs = std::filesystem;

namespace {

constexpr char ReadmeName[] = "Readme.Txt";

std::string FoldedName(const std::string& name) {
    std::string folded;
    for (char c : name) folded += c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return folded;
}

// What goes behind the stub: the names the stub will write, and a way to
// append the archive to the program.
struct Input {
    std::vector<std::string> stubNames;
    FolderListing folder;
    MappedFile zipFile;
    ZipArchive zip;
    ArchiveReview review;
    const CodePage* recordedPage = nullptr;  // of a program made by this tool
    bool isFolder = false;
};

// After a refusal, once: names or texts a code page cannot hold fit UTF-8.
// False, for the refusal's caller to return.
bool AdviseUtf8(const std::vector<std::string>& refusals, const CodePage& page, const Console& console) {
    if (std::string advice = Utf8Advice(refusals, page); !advice.empty()) console.Error(advice);
    return false;
}

bool ReadFolderInput(const BuildOptions& options, const CodePage& page, Input* input, const Console& console) {
    input->isFolder = true;
    input->folder = ListFolder(PathOfUtf8(options.input), page, options.followLinks, options.laterCaseWins);
    console.Warnings(input->folder.warnings);
    if (!console.Errors(input->folder.problems)) return AdviseUtf8(input->folder.problems, page, console);
    if (input->folder.files.empty()) console.Warning("the folder " + options.input + " holds no files");
    for (const FolderFile& f : input->folder.files) input->stubNames.push_back(f.stubName);
    return true;
}

// Sums up the rewrite's fixes, one line per kind.
void NoteFixes(const ArchiveReview& review, const Console& console) {
    std::map<std::string, size_t> kinds;
    for (const EntryReview& e : review.entries)
        for (const std::string& fix : e.fixes) ++kinds[fix];
    std::string summary;
    for (const std::string& fix : review.fixes) summary += "; " + fix;
    for (auto& [fix, count] : kinds) summary += "; " + fix + " (" + std::to_string(count) + (count == 1 ? " entry)" : " entries)");
    console.Note("rewriting the archive: " + summary.substr(2));
}

// `page` is the build's code page; a program made by this tool keeps the one
// it records unless --codepage is given.
bool ReadZipInput(const BuildOptions& options, const CodePage** page, Input* input, const Console& console) {
    std::string error;
    if (!input->zipFile.Open(options.input, &error) || !ReadZip(input->zipFile.Bytes(), &input->zip, &error)) {
        console.Error(options.input + ": " + error);
        return false;
    }
    // A program's manifest wins over its record, as Windows goes by it.
    stubimage::Fields kept;
    bool program = ReadProgramFields(input->zipFile.Bytes(), &kept);
    CodePageVerdict verdict = JudgeCodePage(input->zip, program ? input->zipFile.Bytes() : ByteSpan{});
    if (!verdict.warning.empty()) console.Warning(options.input + ": " + verdict.warning);
    if (verdict.page) {
        input->recordedPage = verdict.page;
        if (!options.codePageGiven && input->recordedPage != *page) {
            *page = input->recordedPage;
            console.Note(options.input + " holds names in code page " + std::to_string(verdict.page->number) +
                         ": building in that code page (--codepage gives another)");
        }
    }
    // A program's names are in the code page it runs in: without a verdict,
    // the build's (ZIP's own default, 437, is for other ZIP files).
    const CodePage* namesPage = verdict.page || !program ? verdict.page : *page;
    input->review = ReviewArchive(input->zip, input->zipFile.Bytes(), **page, Reading::ToBuild,
                                  options.laterCaseWins, namesPage);
    console.Warnings(input->review.warnings);
    std::vector<std::string> refusals = input->review.problems;
    for (const EntryReview& e : input->review.entries)
        for (const std::string& problem : e.problems) refusals.push_back("entry '" + e.display + "': " + problem);
    if (!console.Errors(refusals)) {
        console.Error(options.input + " is refused: the stub cannot extract it as it is");
        return AdviseUtf8(refusals, **page, console);
    }
    if (input->review.NeedsRewrite()) NoteFixes(input->review, console);
    for (const EntryReview& e : input->review.entries)
        input->stubNames.push_back(e.stubName);
    return true;
}

bool CheckNamedFiles(const BuildOptions& options, const ComposedFields& fields, const Input& input,
                     const Console& console) {
    if (options.fields.destination == Destination::Setup && FindEntry(input.stubNames, fields.program) < 0) {
        console.Error("the setup program '" + options.fields.program + "' is not in the archive");
        return false;
    }
    if (options.fields.readme && FindEntry(input.stubNames, ReadmeName) < 0)
        console.Warning(std::string("--readme is given, but the archive holds no ") + ReadmeName +
                        " in its top folder");
    return true;
}

bool ReadInfoFile(BuildOptions* options, const Console& console) {
    if (!options->infoFile) return true;
    std::vector<uint8_t> bytes;
    std::string info, error;
    if (!ReadOptionFile("--info-file", *options->infoFile, InfoFileLimit, &bytes, &error)) {
        console.Error(error);
        return false;
    }
    if (!DecodeTextFile({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, &info, &error)) {
        console.Error(*options->infoFile + " " + error);
        return false;
    }
    // A file's final line break separates nothing.
    while (!info.empty() && (info.back() == '\n' || info.back() == '\r')) info.pop_back();
    options->fields.info = info;
    return true;
}

// The files the options name, before any is read: a folder, a device or a
// file far too large named there is a mistake on the command line.
bool CheckFileOptions(const BuildOptions& options, std::string* error) {
    const struct {
        const char* option;
        const std::string* path;  // nullptr or empty: not given
        uint64_t limit;
    } files[] = {
        // "win32" and "win64" name the stubs beside the tool, not files here.
        {"--stub", DefaultStubPaths("", options.stub).empty() ? &options.stub : nullptr, StubImageSize},
        {"--icon", &options.resources.iconFile, IconFileLimit},
        {"--info-file", options.infoFile ? &*options.infoFile : nullptr, InfoFileLimit},
    };
    for (const auto& file : files)
        if (file.path && !file.path->empty() && !CheckOptionFile(file.option, *file.path, file.limit, error))
            return false;
    return true;
}

// The output must not end up inside what it is made from.
bool CheckOutputPlace(const BuildOptions& options, const Console& console) {
    if (options.output == "-") {
        if (!platform::OutputIsTerminal()) return true;
        console.Error("-o - writes the program to standard output, which is a terminal here; redirect it");
        return false;
    }
    std::error_code ec;
    fs::path input = fs::weakly_canonical(PathOfUtf8(options.input), ec);
    fs::path output = fs::weakly_canonical(PathOfUtf8(options.output), ec);
    if (output == input) {
        console.Error("the output " + options.output + " is the input");
        return false;
    }
    if (fs::is_directory(input)) {
        auto [in, out] = std::mismatch(input.begin(), input.end(), output.begin(), output.end());
        if (in == input.end()) {
            console.Error("the output " + options.output + " lies inside the input folder");
            return false;
        }
    }
    return true;
}

// A program made by sfxbuild as the input: its settings stay, except what
// the options give anew; `keeping` gets what stays. False when the input is
// no such program.
bool KeepProgramFields(const Input& input, const CodePage& page, BuildOptions* options, stubimage::Fields* fields,
                       std::vector<std::string>* keeping) {
    stubimage::Fields kept;
    if (!ReadProgramFields(input.zipFile.Bytes(), &kept)) return false;
    // The kept texts are in the program's code page; in another they are
    // converted (and must then fit their fields there too).
    const CodePage& from = input.recordedPage ? *input.recordedPage : page;
    auto asUtf8 = [&](std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return DecodeFromCodePage(text, from);
    };
    if (!SetsRunField(*options)) {
        RunSettings run = ReadRunField(kept.runField.data());
        std::string text = DecodeFromCodePage(std::string(run.Text, run.TextLength), from);
        options->fields.destination = run.Mode;
        options->fields.readme = run.Readme;
        (run.Mode == RunMode::Setup ? options->fields.program : options->fields.folder) = text;
        keeping->push_back("destination and mode");
    }
    if (!options->fields.info && !options->infoFile) {
        if (&from == &page) fields->infoText = kept.infoText;
        else options->fields.info = asUtf8(kept.infoText);
        keeping->push_back("information text");
    }
    if (!options->fields.banner) {
        if (&from == &page) fields->bannerText = kept.bannerText;
        else options->fields.banner = asUtf8(kept.bannerText);
        keeping->push_back("banner");
    }
    return true;
}

void NoteKept(const std::string& input, const std::vector<std::string>& keeping, const Console& console) {
    if (keeping.empty()) return;
    std::string list;
    for (size_t i = 0; i < keeping.size(); ++i)
        list += (i == 0 ? "" : i + 1 == keeping.size() ? " and " : ", ") + keeping[i];
    console.Note(input + " is a program made by sfxbuild: keeping its " + list + " (options given override them)");
}

// The version resource names the program's file as the output names it.
// Standard output gives no name: the two texts are left out, and said so.
void NameInVersion(const BuildOptions& options, VersionFields* version, const Console& console) {
    if (!version->Any()) return;
    if (options.output == "-") {
        console.Note("the program goes to standard output, which has no file name: its version resource names no "
                     "OriginalFilename or InternalName");
        return;
    }
    fs::path name = PathOfUtf8(options.output).filename();
    version->originalFilename = Utf8OfPath(name);
    version->internalName = Utf8OfPath(name.stem());
}

// Reads the archive of the written program back and judges it as the stub
// will; anything short of a clean bill is a fault of this tool.
bool VerifyProgram(ProgramFile& file, const CodePage& page, size_t* entries, std::string* error) {
    ByteSpan program;
    if (!file.View(&program, error)) return false;
    ByteSpan archive = program.subspan(StubImageSize);
    ZipArchive zip;
    if (!ReadZip(archive, &zip, error)) return false;
    if (zip.shift != -static_cast<int64_t>(StubImageSize)) {
        *error = "the written program's offsets do not count from its first byte";
        return false;
    }
    ArchiveReview review = ReviewArchive(zip, archive, page, Reading::AsIs);
    if (!review.Accepted()) {
        *error = "the written program fails its own check";
        for (const std::string& p : review.problems) *error += "; " + p;
        for (const EntryReview& e : review.entries)
            for (const std::string& p : e.problems) *error += "; '" + e.display + "': " + p;
        return false;
    }
    *entries = zip.entries.size();
    return true;
}

// What the user's Windows must do for the program as built: run it in UTF-8
// (names or texts beyond ASCII), expand variables in the destination.
void NoteUserSide(const BuildOptions& options, const CodePage& page, const Input& input,
                  const ComposedFields& fields, const Console& console) {
    const stubimage::Fields& f = fields.fields;
    bool beyondAscii = !IsPlainAscii(f.runField) || !IsPlainAscii(f.infoText) || !IsPlainAscii(f.bannerText) ||
                       std::any_of(input.stubNames.begin(), input.stubNames.end(),
                                   [](const std::string& name) { return !IsPlainAscii(name); });
    if (page.IsUtf8() && beyondAscii)
        console.Note("names and texts are UTF-8: beyond ASCII they need Windows 10 version 1903 or later (older "
                     "Windows reads them in its own code page)");
    const std::string& folder = options.fields.folder;
    size_t open = folder.find('%');
    if (options.fields.destination == Destination::Folder && open != std::string::npos &&
        folder.find('%', open + 1) != std::string::npos)
        console.Note("--dest holds %NAME%: the program puts in the value of each variable defined on the user's "
                     "machine before it shows the destination (an undefined one stays as written)");
}

// Puts the checksum of the whole written program (the archive included)
// into the image's header, where Windows and signing tools check it. An
// image without PE headers (a test's stand-in stub) has no such field.
bool WriteChecksum(ProgramFile& file, std::string* error) {
    std::span<const uint8_t> written;
    if (!file.View(&written, error)) return false;
    PeHeaders headers;
    std::string notPe;
    if (written.size() < StubImageSize || !ReadPeHeaders(written.first(StubImageSize), &headers, &notPe))
        return true;
    uint32_t checksum = ChecksumOf(written, headers.checksum);
    uint8_t field[4] = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8),
                        static_cast<uint8_t>(checksum >> 16), static_cast<uint8_t>(checksum >> 24)};
    return file.WriteAt(headers.checksum, field, sizeof field, error);
}

}  // namespace

int FindEntry(const std::vector<std::string>& names, const std::string& program) {
    std::string wanted = FoldedName(program);
    for (size_t i = 0; i < names.size(); ++i)
        if (FoldedName(names[i]) == wanted) return static_cast<int>(i);
    return -1;
}

int RunBuild(const BuildOptions& given, const Console& console) {
    BuildOptions options = given;
    const CodePage* page = FindCodePage(options.codePage);
    StubImage stub;
    std::string error;
    if (!CheckFileOptions(options, &error)) {
        console.Error(error);
        return ExitUsage;
    }
    if (!LoadStub(options.stub, &stub, &error)) {
        console.Error(error);
        return ExitBadInput;
    }
    if (!ReadInfoFile(&options, console)) return ExitBadInput;
    std::optional<int64_t> latestTime;
    if (!ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"), &latestTime, &error)) {
        console.Error(error);
        return ExitUsage;
    }

    std::error_code ec;
    if (!fs::exists(PathOfUtf8(options.input), ec)) {
        console.Error("no such file or folder: " + options.input);
        return ExitBadInput;
    }
    if (!CheckOutputPlace(options, console)) return ExitBadInput;
    Input input;
    bool read = fs::is_directory(PathOfUtf8(options.input), ec) ? ReadFolderInput(options, *page, &input, console)
                                                                : ReadZipInput(options, &page, &input, console);
    if (!read) return ExitBadInput;
    input.folder.latestTime = latestTime;
    stubimage::Fields current = stubimage::ReadFields(stub.bytes, stub.block);
    std::vector<std::string> keeping;
    if (!input.isFolder && KeepProgramFields(input, *page, &options, &current, &keeping)) {
        std::string unreadable;
        std::vector<std::string> identity =
            KeepProgramIdentity(input.zipFile.Bytes(), stub.bytes, &options.resources, &unreadable);
        if (!unreadable.empty())
            console.Warning(options.input + ": the program's resources are unreadable (" + unreadable +
                            "); none of them is kept");
        keeping.insert(keeping.end(), identity.begin(), identity.end());
    }
    NoteKept(options.input, keeping, console);
    NameInVersion(options, &options.resources.version, console);
    ComposedFields fields = ComposeFields(options.fields, *page, current);
    console.Warnings(fields.warnings);
    if (!console.Errors(fields.errors)) return AdviseUtf8(fields.errors, *page, console), ExitBadInput;
    if (!CheckNamedFiles(options, fields, input, console)) return ExitBadInput;
    console.Warnings(DestinationWarnings(options.fields, options.resources.admin));
    NoteUserSide(options, *page, input, fields, console);

    ProgramFile file;
    stubimage::WriteFields(stub.bytes, stub.block, fields.fields);
    // Windows runs the program in UTF-8 only when its manifest says so.
    options.resources.utf8CodePage = page->IsUtf8();
    if (options.resources.Any()) {
        size_t roomLeft = 0;
        std::string iconNote;
        if (!RewriteResources(stub.bytes, options.resources, &roomLeft, &error, &iconNote)) {
            console.Error("the program's resources: " + error);
            return ExitBadInput;
        }
        if (!iconNote.empty()) console.Note(iconNote);
        console.Note("the program's resources leave " + std::to_string(roomLeft) + " bytes of the image's room");
    }
    uint64_t totalBytes = 0;
    for (const FolderFile& f : input.folder.files) totalBytes += f.size;
    ProgressStyle style = console.quiet           ? ProgressStyle::Hidden
                          : console.errIsTerminal ? ProgressStyle::Terminal
                                                  : ProgressStyle::Log;
    ProgressMeter meter(console.err, style, input.folder.files.size(), totalBytes);
    size_t entries = 0;
    bool written = file.Open(options.output, options.force, &error) &&
                   file.Write(stub.bytes.data(), stub.bytes.size(), &error) &&
                   (input.isFolder ? WriteFolderArchive(input.folder, options.level, static_cast<unsigned>(options.jobs),
                                                        ProgramSizeLimit, file, meter, &error)
                                   : AppendArchive(input.zip, input.review, input.zipFile.Bytes(), file, &error)) &&
                   VerifyProgram(file, *page, &entries, &error) && WriteChecksum(file, &error) &&
                   file.Commit(&error);
    meter.Finish();
    if (!written) {
        console.Error(error);
        return ExitBadInput;
    }
    // With the program on standard output, the summary goes with the messages.
    if (!console.quiet)
        (file.ToStandardOutput() ? console.err : console.out)
            << "wrote " << (file.ToStandardOutput() ? "the program to standard output" : options.output) << ": "
            << entries << (entries == 1 ? " file, " : " files, ") << file.Position() << " bytes\n";
    return ExitSuccess;
}

}  // namespace sfxtools
