/*
 * Runs a Windows self-extracting program on the host by feeding its own configuration block to the
 * program flow linked in here. RunSelfExtractor first resets the fake Windows layer, then fills
 * the global StubConfig from the file, sets the code page, maps the drives and derives the module
 * path from that map, so these steps depend on their order. The scripted actions and the
 * message-box and exit handlers are in place before RunProgram starts. Helpers report failure
 * through a shared error string, and RunSelfExtractor turns that into -1. Box and shell texts stay
 * in the program's code page until they are printed as UTF-8.
 */
#include "runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/files/mapped_file.h"
#include "common/program/resource_summary.h"
#include "common/stub_image.h"
#include "common/text/code_page.h"
#include "common/zip/code_page_record.h"
#include "display_text.h"
#include "startup/program_flow.h"
#include "startup/run_field.h"

namespace fs = std::filesystem;

namespace sfxrun {
namespace {

// The constant false lets a bool function set the message and leave in one return statement.
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// The program runs as its manifest says, as on Windows; a code-page record
// in its archive that says otherwise is worth a warning (as sfxbuild gives).
void WarnOfCodePageRecord(const std::string& program, const std::vector<uint8_t>& image) {
    sfxtools::MappedFile file;
    sfxtools::ZipArchive zip;
    std::string error;
    // The archive is taken to start right after the stub, so the size test must come before
    // subspan, whose offset may not exceed the length. A file that is only a stub has nothing to
    // check.
    if (!file.Open(program, &error) || file.Bytes().size() <= StubImageSize ||
        !sfxtools::ReadZip(file.Bytes().subspan(StubImageSize), &zip, &error))
        return;  // no central directory, no record
    sfxtools::CodePageVerdict verdict = sfxtools::JudgeCodePage(zip, image);
    if (!verdict.warning.empty()) std::cerr << "sfxrun: warning: " << verdict.warning << std::endl;
}

// The three fields of the program's configuration block become the stub's
// own; a manifest that sets UTF-8 makes it the program's ANSI code page, as
// Windows does.
bool LoadConfiguration(const std::string& program, bool* utf8, std::string* error) {
    std::ifstream in(program, std::ios::binary);
    if (!in) return Fail(error, "cannot read " + program);
    std::vector<uint8_t> image(StubImageSize);
    in.read(reinterpret_cast<char*>(image.data()), StubImageSize);
    // A file shorter than the stub gives a short read; cutting the buffer to the bytes received
    // keeps the search for the block off the zero padding.
    image.resize(static_cast<size_t>(in.gcount()));
    std::string why;
    auto block = stubimage::FindConfigBlock(image, &why);
    if (!block) return Fail(error, program + ": " + why);
    stubimage::Fields fields = stubimage::ReadFields(image, *block);
    std::copy(fields.runField.begin(), fields.runField.end(), StubConfig.RunField);
    std::copy(fields.infoText.begin(), fields.infoText.end(), StubConfig.InfoText);
    std::copy(fields.bannerText.begin(), fields.bannerText.end(), StubConfig.BannerText);
    StubConfig.BannerText[BannerTextSize] = 0;
    // Cut first, then padded with zeros to one byte more than the limit: a long sign still ends in
    // a zero, and a short one overwrites whatever the field held before.
    std::string sign = fields.trademarkSign.substr(0, TrademarkSignSize);
    sign.resize(TrademarkSignSize + 1, '\0');
    std::copy(sign.begin(), sign.end(), StubConfig.TrademarkSign);
    // A resource directory the tools cannot read is refused in the words
    // inspect and sfxbuild use.
    std::string unreadable;
    *utf8 = sfxtools::RunsInUtf8(image, &unreadable);
    if (!unreadable.empty()) return Fail(error, program + ": " + unreadable);
    WarnOfCodePageRecord(program, image);
    return true;
}

// Compares device and inode, so symbolic links, hard links and different spellings of a path count
// as the same file. A path that cannot be examined matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Drive letter -> canonical host directory, as the options map them.
std::vector<std::pair<char, fs::path>> MapDrives(const Options& o, std::string* error) {
    std::vector<std::pair<char, fs::path>> drives;
    bool haveC = std::any_of(o.drives.begin(), o.drives.end(), [](const auto& d) { return d.first == 'C'; });
    std::vector<std::pair<char, std::string>> wanted = o.drives;
    // C: is mapped in every case, so a successful result is never empty and the caller can read an
    // empty list as failure. The default goes in front, which makes SetModule try it first.
    if (!haveC) wanted.insert(wanted.begin(), {'C', o.cDirectory.empty() ? fs::current_path().string() : o.cDirectory});
    for (const auto& [letter, dir] : wanted) {
        std::error_code ec;
        fs::path canonical = fs::canonical(dir, ec);
        if (ec || !fs::is_directory(canonical)) {
            Fail(error, std::string("drive ") + letter + ": " + dir + " is not a directory");
            return {};
        }
        fakewin::MapDrive(letter, canonical.string());
        drives.push_back({letter, canonical});
    }
    return drives;
}

// The Windows path of the program: the one given, checked against the drive
// map, or else found under a mapped drive, or else on a drive of its own.
bool SetModule(const Options& o, std::vector<std::pair<char, fs::path>>& drives, std::string* error) {
    if (!o.module.empty()) {
        // HostPath resolves through the drive map, so MapDrives must have run before this.
        if (!SameFile(fakewin::HostPath(o.module), o.program))
            return Fail(error, "--module " + o.module + " does not lead to " + o.program + " through the drive map");
        fakewin::SetModulePath(o.module);
        return true;
    }
    fs::path file = fs::canonical(o.program);
    for (const auto& [letter, dir] : drives) {
        // Both paths are canonical, so comparing their text is enough. With C: on /home/a, the
        // file /home/a/x/setup.exe gives x/setup.exe and becomes C:\x\setup.exe; with C: on
        // /home/b the result starts with ".." and the drive is passed over. The first drive that
        // contains the file wins, even if a later one is closer to it.
        fs::path relative = file.lexically_relative(dir);
        if (relative.empty() || *relative.begin() == "..") continue;
        std::string windows = std::string(1, letter) + ":\\" + relative.string();
        std::replace(windows.begin(), windows.end(), '/', '\\');
        fakewin::SetModulePath(windows);
        return true;
    }
    // Takes the first letter not yet mapped: with C: and D: in use, the program's folder becomes
    // E: and the program lies in its root.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (std::any_of(drives.begin(), drives.end(), [&](const auto& d) { return d.first == letter; })) continue;
        fakewin::MapDrive(letter, file.parent_path().string());
        drives.push_back({letter, file.parent_path()});
        fakewin::SetModulePath(std::string(1, letter) + ":\\" + file.filename().string());
        return true;
    }
    return Fail(error, "no free drive letter for the program's folder");
}

}  // namespace

std::string BoxLine(const std::string& caption, const std::string& text) {
    auto escaped = [](const std::string& s) {
        std::string out;
        // Unsigned, because a signed char would make bytes from 0x80 up negative and so escape
        // them as control characters; they must pass unchanged for the later conversion to UTF-8.
        for (unsigned char c : s) {
            if (c == '\r') out += "\\r";
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7F) {
                // Room for a backslash, an x, two hex digits and the terminator, as in \x1B.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    };
    return "box: " + escaped(caption) + " | " + escaped(text);
}

int ShellStatus(unsigned status) { return status < 255 ? static_cast<int>(status) : 255; }

std::string ShellLine(const fakewin::ShellRecord& call) {
    std::string line = "shell: " + call.call;
    if (call.call == "SHFileOperationA") {
        line += call.function == FO_DELETE ? " delete" : " function " + std::to_string(call.function);
        for (const std::string& name : call.from) line += " " + name;
        return line;
    }
    line += " " + call.verb + " " + call.file;
    // The text "(null)" counts as no directory, just as an empty one does.
    if (!call.directory.empty() && call.directory != "(null)") line += " in " + call.directory;
    return line;
}

int RunSelfExtractor(const Options& o, std::ostream& out, std::string* error) {
    fakewin::Reset();
    fakewin::KeepCallRecords(false);  // nobody reads them here; a large archive would pile them up
    fakewin::FastPaths(true);
    // The comma drops Fail's false, which would otherwise be returned as status 0, and returns -1.
    if (!fs::is_regular_file(o.program)) return Fail(error, o.program + " is not a file"), -1;
    bool utf8 = false;
    if (!LoadConfiguration(o.program, &utf8, error)) return -1;
    // A UTF-8 manifest overrides the code page from the options.
    int codePage = utf8 ? fakewin::CP_UTF8 : o.codePage;
    fakewin::SetAnsiCodePage(static_cast<UINT>(codePage));  // how names are read, and compared
    for (const auto& [name, value] : o.environment) fakewin::SetEnvironmentVariable(name, value);
    auto drives = MapDrives(o, error);
    if (drives.empty() || !SetModule(o, drives, error)) return -1;
    for (fakewin::UserAction action : o.actions) {
        // The loop variable is a copy, so the caller's options keep their UTF-8 text while the
        // script gets it in the program's code page.
        action.text = FromUtf8(action.text, codePage);
        fakewin::Script(action);
    }
    fakewin::OnMessageBox([&out, codePage](const fakewin::MessageBoxRecord& box) {
        out << ToUtf8(BoxLine(box.caption, box.text), codePage) << std::endl;
    });
    // _exit runs no destructors and flushes no stdio buffers, so both the stream and stdout are
    // flushed first. Control does not come back to the lines after RunProgram on this path.
    fakewin::OnExit([&out](unsigned code) {
        out << "exit: " << code << std::endl;
        std::fflush(stdout);
        _exit(ShellStatus(code));
    });
    u32 code = RunProgram();
    for (const fakewin::ShellRecord& call : fakewin::ShellCalls()) out << ToUtf8(ShellLine(call), codePage) << "\n";
    out << "exit: " << code << std::endl;
    return ShellStatus(code);
}

}  // namespace sfxrun
