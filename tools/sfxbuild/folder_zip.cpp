/*
 * Lists a folder's files under their archive names and writes them as the entries of a ZIP archive
 * into a ProgramFile. ListFolder walks the tree and gathers problems and warnings without stopping
 * at the first, so one run can show them together. WriteFolderArchive then takes the sorted
 * listing entry by entry, sharing one Compressor and one ZipWriter. Small files are compressed in
 * memory and written with a complete header; larger ones pass through EntryData in chunks and have
 * their header completed afterwards. The size limit is tested during writing, since compressed
 * sizes are not known earlier.
 */
#include "sfxbuild/folder_zip.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <set>

#include "sfxbuild/entry_mode.h"
#include "sfxbuild/name_rules.h"
#include "sfxbuild/platform/system.h"
#include "sfxbuild/stored_time.h"
#include "sfxbuild/zip_format.h"
#include "sfxbuild/zip_writer.h"

namespace sfxbuild {

namespace fs = std::filesystem;
using namespace zip;

constexpr size_t ReadChunk = 256 * 1024;

static void AddFile(FolderListing* listing, const fs::path& path, const std::string& display, const CodePage& page,
                    bool folder = false) {
    if (!IsValidUtf8(display)) {
        listing->problems.push_back("'" + display + "': the name is not UTF-8");
        return;
    }
    FolderFile file{path, display, {}, folder};
    std::error_code ec;
    if (!folder) file.size = fs::file_size(path, ec);
    std::string error;
    if (!EncodeToCodePage(display, page, &file.stubName, &error)) {
        listing->problems.push_back("'" + display + "': the name " + error);
        return;
    }
    // In a ZIP archive a trailing slash marks a folder. It is added before the name is judged, so
    // the rules see the name as it will be stored.
    if (folder) file.stubName += '/';
    for (const std::string& reason : JudgeStubName(file.stubName))
        listing->problems.push_back("'" + display + "': " + reason);
    // Other ZIP tools (and a rebuild) read the name as UTF-8 by its flag.
    file.utf8Flag = page.IsUtf8() && !IsPlainAscii(file.stubName);
    listing->files.push_back(std::move(file));
}

// Folders without any file below them get an entry of their own, the
// innermost of each chain only: the stub creates the folders above it.
static void AddEmptyFolders(FolderListing* listing, const std::vector<fs::path>& paths,
                            const std::vector<std::string>& folders, const CodePage& page) {
    // The folders above the listed files: a/b/c.txt adds a and a/b. The set is filled before the
    // loop below adds folder entries, so those do not count as content.
    std::set<std::string> holding;
    for (const FolderFile& f : listing->files)
        for (size_t slash = f.display.find('/'); slash != std::string::npos; slash = f.display.find('/', slash + 1))
            holding.insert(f.display.substr(0, slash));
    std::vector<std::string> empty;
    for (const std::string& folder : folders)
        if (!holding.count(folder)) empty.push_back(folder);
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        if (holding.count(folder)) continue;
        // With d and d/e both empty, d is passed over because d/e begins with "d/", and only d/e
        // gets an entry. The slash in the comparison keeps a sibling such as data from counting as
        // inside d.
        bool inner = std::none_of(empty.begin(), empty.end(), [&](const std::string& other) {
            return other.size() > folder.size() && other.compare(0, folder.size() + 1, folder + "/") == 0;
        });
        if (inner) AddFile(listing, paths[i], folder, page, true);
    }
}

// A link whose target lies outside `root` (the link's own text, for the
// message), or nothing for a link that stays inside.
static std::optional<std::string> LinkLeavingRoot(const fs::path& link, const fs::path& canonicalRoot) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec) return std::nullopt;  // dangling: refused as not a regular file
    // Compared part by part, not as text: for the root /data/in, the target /data/in/x uses up the
    // whole root and is inside, while /data/input/x differs at the second name and is outside. The
    // target is canonical, so links further along its path are resolved too.
    auto [r, t] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), target.begin(), target.end());
    if (r == canonicalRoot.end()) return std::nullopt;
    return fs::read_symlink(link, ec).string();
}

FolderListing ListFolder(const fs::path& root, const CodePage& page, bool followLinks, bool laterCaseWins) {
    FolderListing listing;
    listing.codePage = page.number;
    std::vector<std::string> folders;
    std::vector<fs::path> folderPaths;
    std::error_code ec;
    fs::path canonicalRoot = fs::canonical(root, ec);
    fs::recursive_directory_iterator it(root, ec), endIt;
    std::string rootText = Utf8OfGenericPath(root);
    // Length of the root and its separator, to be cut off each path: with the root "in",
    // in/a/b.txt loses 3 characters and becomes a/b.txt. A root given as "in/" has its separator
    // already.
    size_t rootLength = rootText.size() + (rootText.ends_with('/') ? 0 : 1);
    if (ec) listing.problems.push_back("cannot read the folder " + Utf8OfPath(root) + ": " + ec.message());
    for (; !ec && it != endIt; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // The iterator's paths all begin with `root` and a separator.
        std::string display = Utf8OfGenericPath(entry.path()).substr(rootLength);
        // The first status describes the entry itself, the second what a link leads to; for
        // anything but a link they agree. A failed status does not end the walk: an entry of
        // unknown type falls through to the last case and is reported as a problem.
        fs::file_status own = entry.symlink_status(ec), target = entry.status(ec);
        ec.clear();
        std::optional<std::string> outside;
        // This is settled before the test for a regular file, which a link leaving the root may
        // well pass. followLinks lifts only this refusal; a link to a folder still gets just a
        // warning.
        if (fs::is_symlink(own) && !followLinks) outside = LinkLeavingRoot(entry.path(), canonicalRoot);
        if (fs::is_directory(own)) {
            folders.push_back(display);
            folderPaths.push_back(entry.path());
        } else if (outside) {
            listing.problems.push_back("'" + display + "' is a link to '" + *outside +
                                       "', outside the input folder (--follow-links packs what it leads to)");
        } else if (fs::is_regular_file(target)) {
            AddFile(&listing, entry.path(), display, page);
        } else if (fs::is_symlink(own) && fs::is_directory(target)) {
            listing.warnings.push_back("the link '" + display + "' to a folder is not followed");
        } else {
            listing.problems.push_back("'" + display + "' is not a regular file (or a link to one)");
        }
    }
    if (ec) listing.problems.push_back("cannot read the folder " + Utf8OfPath(root) + ": " + ec.message());
    AddEmptyFolders(&listing, folderPaths, folders, page);
    // The order of the walk is unspecified, so sorting by name is what gives the same tree the
    // same entry order. Empty folders were added before this and are sorted in with the files.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const FolderFile& a, const FolderFile& b) { return a.display < b.display; });

    std::vector<std::string> display;
    for (const FolderFile& f : listing.files) display.push_back(f.display);
    // Compared as UTF-8: in a double-byte code page a trail byte may be an
    // ASCII letter, and folding it would make different names clash.
    NameClashes clashes = FindNameClashes(display, display, laterCaseWins);
    listing.problems.insert(listing.problems.end(), clashes.errors.begin(), clashes.errors.end());
    listing.warnings.insert(listing.warnings.end(), clashes.warnings.begin(), clashes.warnings.end());
    return listing;
}

// One pass over an open file: CRC and size, and (with `deflate`) the
// compressed bytes written to the program; without it the bytes as they are.
class EntryData {
public:
    EntryData(ProgramFile& file, uint64_t limit) : file_(file), limit_(limit) {}

    // Starts from the beginning with a fresh CRC and size, so WriteStreamedFile can run it twice
    // over one handle. CRC and size are those of the bytes read, whether or not they are
    // compressed.
    bool Pass(platform::FileHandle fd, const std::string& name, z_stream* deflate, std::string* error) {
        crc_ = crc32(0, nullptr, 0);
        size_ = 0;
        std::vector<uint8_t> in(ReadChunk), out(ReadChunk);
        if (!platform::Rewind(fd)) return Fail("cannot read '" + name + "'", error);
        for (;;) {
            int64_t n = platform::ReadSome(fd, in.data(), in.size());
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
                // A completely filled output buffer may mean zlib has more to give, so the loop
                // calls again until some room is left or the stream ends.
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
        // Reaching the limit already counts as too much: the furthest position allowed is limit -
        // 1.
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

// A Deflate stream used for one file after another.
class Compressor {
public:
    explicit Compressor(int level) : level_(level) {
        // The window value -15 asks zlib for raw Deflate without its own header and checksum, as
        // ZIP entries need. Level 0 sets up no stream, so Stream must not be called then; Shrink
        // and WriteStreamedFile test the level first.
        ok_ = level == 0 || deflateInit2(&z_, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Compressor() {
        if (level_ > 0) deflateEnd(&z_);
    }
    bool Ready() const { return ok_; }
    int Level() const { return level_; }
    z_stream* Stream() {
        // Resetting keeps the memory and settings for the next file and sets total_out back to 0,
        // which Shrink relies on.
        deflateReset(&z_);
        return &z_;
    }
    // Deflates a whole buffer; empty when that does not make it smaller.
    std::string Shrink(const std::string& data) {
        if (level_ == 0 || data.empty()) return "";
        z_stream* z = Stream();
        std::string out(deflateBound(z, data.size()), '\0');
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z->avail_in = static_cast<uInt>(data.size());
        z->next_out = reinterpret_cast<Bytef*>(out.data());
        z->avail_out = static_cast<uInt>(out.size());
        // No gain counts as failure: 100 bytes that deflate to 100 give an empty result, and the
        // caller stores them plain.
        if (deflate(z, Z_FINISH) != Z_STREAM_END || z->total_out >= data.size()) return "";
        out.resize(z->total_out);
        return out;
    }

private:
    int level_;
    bool ok_ = true;
    z_stream z_{};
};

// Files up to this size are read whole and written once; larger ones are
// streamed, and their header is filled in afterwards.
constexpr uint64_t WholeFileLimit = 4 << 20;

// The attributes and the time are the same from the Linux and the Windows
// tool: the mode comes from what the file is (entry_mode.h), the time is
// stored in UTC and capped by SOURCE_DATE_EPOCH.
static EntryRecord RecordFor(const FolderFile& f, const platform::FileFacts& facts, uint32_t attributes,
                             std::optional<int64_t> latestTime) {
    EntryRecord record;
    record.versionMadeBy = MadeByUnix | VersionNeededDeflate;
    record.versionNeeded = VersionNeededDeflate;
    record.externalAttributes = attributes;
    // With latestTime 1600000000, a file modified at 1700000000 is stored as 1600000000, and one
    // modified at 1500000000 keeps its time.
    DosDateTime(latestTime ? std::min(facts.modified, *latestTime) : facts.modified, &record.modTime,
                &record.modDate);
    record.name = f.stubName;
    if (f.utf8Flag) record.flags |= FlagUtf8;
    return record;
}

// Whether the open file is a program or a script, from its first bytes and
// its name; leaves the file at its beginning.
static bool ReadLooksExecutable(platform::FileHandle fd, const FolderFile& f) {
    char head[ExecutableHeadSize];
    int64_t n = platform::ReadSome(fd, head, sizeof head);
    // WriteWholeFile reads from the current position without rewinding, so without this the head
    // would be missing from the data. After a failed read the head is empty and only the name can
    // tell.
    platform::Rewind(fd);
    return LooksExecutable(f.display, std::string_view(head, n > 0 ? static_cast<size_t>(n) : 0));
}

static bool WriteWholeFile(platform::FileHandle fd, const FolderFile& f, EntryRecord record, uint64_t limit, Compressor& compressor,
                           ZipWriter& writer, ProgramFile& file, std::string* error) {
    std::string data;
    char chunk[65536];
    for (int64_t n; (n = platform::ReadSome(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            *error = "cannot read '" + f.display + "'";
            return false;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    // The result is empty for data that does not get smaller, for an empty file and at level 0; in
    // each case the bytes are stored as they are.
    std::string packed = compressor.Shrink(data);
    bool deflated = !packed.empty();
    const std::string& stored = deflated ? packed : data;
    record.method = deflated ? MethodDeflate : MethodStored;
    record.crc32 = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    record.compressedSize = static_cast<uint32_t>(stored.size());
    record.uncompressedSize = static_cast<uint32_t>(data.size());
    // The sizes are known here, so the entry is measured before any of it is written, and the
    // header goes out complete with no call to FinishEntry.
    if (file.Position() + LocalHeaderSize + record.name.size() + stored.size() >= limit) {
        *error = "the program would reach 2 GiB; the stub reads programs below that size only";
        return false;
    }
    return writer.BeginEntry(record, error) && file.Write(stored, error);
}

static bool WriteStreamedFile(platform::FileHandle fd, const FolderFile& f, EntryRecord record, uint64_t limit,
                              Compressor& compressor, ZipWriter& writer, ProgramFile& file, std::string* error) {
    EntryData data(file, limit);
    record.method = compressor.Level() > 0 ? MethodDeflate : MethodStored;
    // CRC and sizes are not known yet; this header holds the place, and FinishEntry gets the
    // record once they are.
    if (!writer.BeginEntry(record, error)) return false;
    uint64_t start = writer.DataPosition();
    if (compressor.Level() > 0 && !data.Pass(fd, f.display, compressor.Stream(), error)) return false;
    // Deflate that does not shrink the file gives way to a plain copy; the
    // CRC of the second pass must match the first, or the file changed.
    uint64_t compressed = file.Position() - start;
    // A file of 5000000 bytes that deflates to 5001000 is cut back to its start and copied plain,
    // keeping the header before it. At level 0 no first pass has run, so there is nothing to cut
    // and no CRC to compare.
    if (compressor.Level() == 0 || compressed >= data.Size()) {
        uint32_t firstCrc = data.Crc();
        if (!file.TruncateTo(start, error) || !data.Pass(fd, f.display, nullptr, error)) return false;
        if (compressor.Level() > 0 && data.Crc() != firstCrc) {
            *error = "'" + f.display + "' changed while it was being read";
            return false;
        }
        record.method = MethodStored;
        compressed = data.Size();
    }
    record.crc32 = data.Crc();
    record.compressedSize = static_cast<uint32_t>(compressed);
    record.uncompressedSize = static_cast<uint32_t>(data.Size());
    return writer.FinishEntry(record, error);
}

// A folder entry: no data, stored, with the MS-DOS folder attribute beside
// the Unix mode.
static bool WriteFolderEntry(const FolderFile& f, std::optional<int64_t> latestTime, ZipWriter& writer,
                             std::string* error) {
    platform::FileFacts facts;
    if (!platform::FolderFacts(f.path, &facts)) {
        *error = "cannot read the folder '" + f.display + "'";
        return false;
    }
    EntryRecord record = RecordFor(f, facts, FolderAttributes(), latestTime);
    record.method = MethodStored;
    return writer.BeginEntry(record, error);
}

static bool WriteFile(const FolderFile& f, std::optional<int64_t> latestTime, uint64_t limit,
                      Compressor& compressor, ZipWriter& writer, ProgramFile& file, std::string* error) {
    if (f.folder) return WriteFolderEntry(f, latestTime, writer, error);
    platform::FileFacts facts;
    platform::FileHandle fd = platform::OpenForReading(f.path, &facts);
    if (fd == platform::NoFile) {
        *error = "cannot open '" + f.display + "'";
        return false;
    }
    EntryRecord record =
        RecordFor(f, facts, FileAttributes(ReadLooksExecutable(fd, f), facts.readOnly), latestTime);
    // The size that came with opening decides, not the one in the listing, which is older. A file
    // of exactly 4194304 bytes still goes whole.
    bool ok = facts.size <= WholeFileLimit ? WriteWholeFile(fd, f, record, limit, compressor, writer, file, error)
                                           : WriteStreamedFile(fd, f, record, limit, compressor, writer, file, error);
    platform::CloseFile(fd);
    return ok;
}

bool WriteFolderArchive(const FolderListing& listing, int level, uint64_t limit, ProgramFile& file,
                        ProgressMeter& meter, std::string* error) {
    ZipWriter writer(file);
    writer.RecordCodePage(listing.codePage);
    Compressor compressor(level);
    if (!compressor.Ready()) {
        *error = "zlib cannot start Deflate";
        return false;
    }
    // The first failure ends the archive and leaves a partial one in the ProgramFile, which
    // reaches the target only through Commit. Problems in the listing are not looked at here, so
    // the caller has to act on them before.
    for (const FolderFile& f : listing.files) {
        if (!WriteFile(f, listing.latestTime, limit, compressor, writer, file, error)) return false;
        meter.FileDone(f.size);
    }
    meter.Finish();
    return writer.Finish("", error);
}

}  // namespace sfxbuild
