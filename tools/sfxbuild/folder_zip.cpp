#include "sfxbuild/folder_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <set>

#include "sfxbuild/name_rules.h"
#include "sfxbuild/zip_format.h"
#include "sfxbuild/zip_writer.h"

namespace sfxbuild {

namespace fs = std::filesystem;
using namespace zip;

constexpr size_t ReadChunk = 256 * 1024;

static void AddFile(FolderListing* listing, const fs::path& path, const std::string& display, const CodePage& page) {
    if (!IsValidUtf8(display)) {
        listing->problems.push_back("'" + display + "': the name is not UTF-8");
        return;
    }
    FolderFile file{path, display, {}};
    std::string error;
    if (!EncodeToCodePage(display, page, &file.stubName, &error)) {
        listing->problems.push_back("'" + display + "': the name " + error);
        return;
    }
    for (const std::string& reason : JudgeStubName(file.stubName))
        listing->problems.push_back("'" + display + "': " + reason);
    listing->files.push_back(std::move(file));
}

// Folders without any file below them, the innermost of each chain only.
static void ReportEmptyFolders(FolderListing* listing, const std::vector<std::string>& folders) {
    std::set<std::string> holding;
    for (const FolderFile& f : listing->files)
        for (size_t slash = f.display.find('/'); slash != std::string::npos; slash = f.display.find('/', slash + 1))
            holding.insert(f.display.substr(0, slash));
    std::vector<std::string> empty;
    for (const std::string& folder : folders)
        if (!holding.count(folder)) empty.push_back(folder);
    for (const std::string& folder : empty) {
        bool inner = std::none_of(empty.begin(), empty.end(), [&](const std::string& other) {
            return other.size() > folder.size() && other.compare(0, folder.size() + 1, folder + "/") == 0;
        });
        if (inner)
            listing->warnings.push_back("the empty folder '" + folder +
                                        "' is left out: the stub creates folders only for the files in them");
    }
}

FolderListing ListFolder(const fs::path& root, const CodePage& page) {
    FolderListing listing;
    std::vector<std::string> folders;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), endIt;
    if (ec) listing.problems.push_back("cannot read the folder " + root.string() + ": " + ec.message());
    for (; !ec && it != endIt; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string display = fs::relative(entry.path(), root, ec).generic_string();
        if (ec) break;
        fs::file_status own = entry.symlink_status(ec), target = entry.status(ec);
        ec.clear();
        if (fs::is_directory(own)) {
            folders.push_back(display);
        } else if (fs::is_regular_file(target)) {
            AddFile(&listing, entry.path(), display, page);
        } else if (fs::is_symlink(own) && fs::is_directory(target)) {
            listing.warnings.push_back("the link '" + display + "' to a folder is not followed");
        } else {
            listing.problems.push_back("'" + display + "' is not a regular file (or a link to one)");
        }
    }
    if (ec) listing.problems.push_back("cannot read the folder " + root.string() + ": " + ec.message());
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.display < b.display; });
    ReportEmptyFolders(&listing, folders);

    std::vector<std::string> names, display;
    for (const FolderFile& f : listing.files) {
        names.push_back(f.stubName);
        display.push_back(f.display);
    }
    NameClashes clashes = FindNameClashes(names, display);
    listing.problems.insert(listing.problems.end(), clashes.errors.begin(), clashes.errors.end());
    listing.warnings.insert(listing.warnings.end(), clashes.warnings.begin(), clashes.warnings.end());
    return listing;
}

// MS-DOS date and time of a modification time, in local time; the format
// cannot go before 1980 (or past 2107).
static void DosTime(time_t when, uint16_t* time, uint16_t* date) {
    struct tm t{};
    localtime_r(&when, &t);
    if (t.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    int year = std::min(t.tm_year - 80, 127);
    *time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    *date = static_cast<uint16_t>(year << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

// One pass over an open file: CRC and size, and (with `deflate`) the
// compressed bytes written to the program; without it the bytes as they are.
class EntryData {
public:
    EntryData(ProgramFile& file, uint64_t limit) : file_(file), limit_(limit) {}

    bool Pass(int fd, const std::string& name, z_stream* deflate, std::string* error) {
        crc_ = crc32(0, nullptr, 0);
        size_ = 0;
        std::vector<uint8_t> in(ReadChunk), out(ReadChunk);
        if (lseek(fd, 0, SEEK_SET) != 0) return Fail("cannot read '" + name + "'", error);
        for (;;) {
            ssize_t n = read(fd, in.data(), in.size());
            if (n < 0) return Fail("cannot read '" + name + "'", error);
            crc_ = crc32(crc_, in.data(), static_cast<uInt>(n));
            size_ += static_cast<uint64_t>(n);
            if (size_ >= limit_) return Fail("'" + name + "' is too large for a program below 2 GiB", error);
            if (!deflate) {
                if (n == 0) return true;
                if (!Put(in.data(), static_cast<size_t>(n), error)) return false;
                continue;
            }
            deflate->next_in = in.data();
            deflate->avail_in = static_cast<uInt>(n);
            int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            int status;
            do {
                deflate->next_out = out.data();
                deflate->avail_out = static_cast<uInt>(out.size());
                status = ::deflate(deflate, flush);
                if (!Put(out.data(), out.size() - deflate->avail_out, error)) return false;
            } while (deflate->avail_out == 0 && status != Z_STREAM_END);
            if (status == Z_STREAM_END) return true;
        }
    }

    uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
    uint64_t Size() const { return size_; }

private:
    bool Put(const uint8_t* data, size_t size, std::string* error) {
        if (file_.Position() + size >= limit_) {
            *error = "the program would reach 2 GiB; the stub reads programs below that size only";
            return false;
        }
        return file_.Write(data, size, error);
    }
    static bool Fail(const std::string& what, std::string* error) {
        *error = what;
        return false;
    }

    ProgramFile& file_;
    uint64_t limit_;
    uLong crc_ = 0;
    uint64_t size_ = 0;
};

static bool WriteFile(const FolderFile& f, int level, uint64_t limit, ZipWriter& writer, ProgramFile& file,
                      std::string* error) {
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        *error = "cannot open '" + f.display + "'";
        return false;
    }
    EntryRecord record;
    record.versionMadeBy = MadeByUnix | VersionNeededDeflate;
    record.versionNeeded = VersionNeededDeflate;
    record.method = level > 0 ? MethodDeflate : MethodStored;
    record.externalAttributes = static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16;
    DosTime(st.st_mtime, &record.modTime, &record.modDate);
    record.name = f.stubName;

    EntryData data(file, limit);
    bool ok = writer.BeginEntry(record, error);
    uint64_t start = ok ? writer.DataPosition() : 0;
    if (ok && level > 0) {
        z_stream z{};
        ok = deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!ok) *error = "zlib cannot start Deflate";
        ok = ok && data.Pass(fd, f.display, &z, error);
        deflateEnd(&z);
    }
    // Deflate that does not shrink the file gives way to a plain copy; the
    // CRC of the second pass must match the first, or the file changed.
    uint64_t compressed = file.Position() - start;
    if (ok && (level == 0 || compressed >= data.Size())) {
        uint32_t firstCrc = data.Crc();
        bool first = level == 0;
        ok = file.TruncateTo(start, error) && data.Pass(fd, f.display, nullptr, error);
        if (ok && !first && data.Crc() != firstCrc) {
            *error = "'" + f.display + "' changed while it was being read";
            ok = false;
        }
        record.method = MethodStored;
        compressed = data.Size();
    }
    close(fd);
    if (!ok) return false;
    record.crc32 = data.Crc();
    record.compressedSize = static_cast<uint32_t>(compressed);
    record.uncompressedSize = static_cast<uint32_t>(data.Size());
    return writer.FinishEntry(record, error);
}

bool WriteFolderArchive(const FolderListing& listing, int level, uint64_t limit, ProgramFile& file,
                        std::string* error) {
    ZipWriter writer(file);
    for (const FolderFile& f : listing.files)
        if (!WriteFile(f, level, limit, writer, file, error)) return false;
    return writer.Finish("", error);
}

}  // namespace sfxbuild
