/*
 * Compares what a ZIP archive's central directory says with what the stub would do, and collects
 * the differences as texts. ReviewArchive puts the entries in local header order and settles each
 * one's name before judging it, because the later checks read the stub name and the display name.
 * Findings land in `problems`, which block acceptance, or in `fixes`, which call for a rewrite.
 * Checks of the whole archive follow, and the one on the stub's walk needs all fixes to be known
 * first. The review points into the parsed archive, which must outlive it.
 */
#include "sfxbuild/zip/archive_review.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "common/zip/code_page_record.h"
#include "common/zip/zip_format.h"
#include "format/config_fields.h"
#include "sfxbuild/text/name_rules.h"

namespace sfxtools {

using namespace zip;

bool ArchiveReview::Accepted() const { return ProblemCount() == 0; }

// AppendArchive chooses by this between writing every entry anew and copying the bytes in front of
// the directory unchanged, so a change that needs new local headers must be noted as a fix.
bool ArchiveReview::NeedsRewrite() const {
    if (!fixes.empty()) return true;
    return std::any_of(entries.begin(), entries.end(), [](const EntryReview& e) { return !e.fixes.empty(); });
}

// Fixes and warnings are left out, so neither keeps an archive from being accepted.
size_t ArchiveReview::ProblemCount() const {
    size_t count = problems.size();
    for (const EntryReview& e : entries) count += e.problems.size();
    return count;
}

static std::string Hex(uint32_t value) {
    char text[12];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The UTF-8 name an Info-ZIP Unicode Path field gives for `entry`, when the
// field's CRC shows it belongs to the header's name.
static std::optional<std::string> UnicodePathName(const CentralEntry& entry) {
    // If several fields match, the last one wins, since each match overwrites the one before.
    std::optional<std::string> found;
    auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.name.data()), static_cast<uInt>(entry.name.size())));
    ForEachExtra(reinterpret_cast<const uint8_t*>(entry.extra.data()), entry.extra.size(),
                 [&](uint16_t id, const uint8_t* data, size_t size) {
                     // The field holds a version byte (1), the CRC-32 of the header's name in
                     // bytes 1 to 4, and the UTF-8 name from byte 5. Testing the size first keeps
                     // the reads in range and rules out an empty name. A CRC that does not match
                     // means the entry was renamed without renewing the field.
                     if (id == ExtraUnicodePath && size > 5 && data[0] == 1 && Get32(data + 1) == crc)
                         found = std::string(reinterpret_cast<const char*>(data + 5), size - 5);
                 });
    return found;
}

// An input entry's name as UTF-8: flagged UTF-8, a matching Unicode Path
// field, the code page a program made by this tool records, bytes that are
// valid UTF-8 (what Unix tools write without the flag), and code page 437
// (the format's own default) last.
static std::string InputNameAsUtf8(const CentralEntry& entry, const CodePage* recorded) {
    if (IsPlainAscii(entry.name) || (entry.flags & FlagUtf8)) return entry.name;
    if (auto unicode = UnicodePathName(entry); unicode && IsValidUtf8(*unicode)) return *unicode;
    // This comes before the UTF-8 test because code page text can be valid UTF-8 by chance: the
    // bytes C3 A9 are two characters in code page 1252 but a single "é" in UTF-8.
    if (recorded) return DecodeFromCodePage(entry.name, *recorded);
    if (IsValidUtf8(entry.name)) return entry.name;
    return DecodeFromCodePage(entry.name, *FindCodePage(437));
}

// Sets `stubName` and `display`, which the later checks rely on. AsIs starts from the stored bytes
// and decodes them as the stub's page; ToBuild works out the text first and then encodes it for
// the page.
static void SettleName(EntryReview* review, const CodePage& page, const CodePage* recorded, Reading reading) {
    const CentralEntry& e = *review->entry;
    if (reading == Reading::AsIs) {
        review->stubName = e.name;
        review->display = DecodeFromCodePage(e.name, page);
        if (std::string misread = FindMisreadTrailByte(e.name, page); !misread.empty())
            review->problems.push_back("the name " + misread);
        // Here `display` already shows the misreading, so the message tells what the stub would
        // write: "é" stored as C3 A9 comes out as "Ã©" in code page 1252.
        if ((e.flags & FlagUtf8) && !IsPlainAscii(e.name) && !page.IsUtf8())
            review->problems.push_back("the name is UTF-8 (flag bit 11), but the stub writes it as code page " +
                                       std::to_string(page.number) + " text ('" + review->display + "')");
        return;
    }
    review->display = InputNameAsUtf8(e, recorded);
    // ASCII names are the same bytes in UTF-8 and in the page, so they leave before the fixes
    // below and cause no rewrite by themselves.
    if (IsPlainAscii(e.name)) {
        review->stubName = e.name;
        return;
    }
    std::string error;
    if (!EncodeToCodePage(review->display, page, &review->stubName, &error)) {
        review->problems.push_back("the name " + error + "; the stub writes names as code page text");
        // Keeps the stored bytes so that the checks after this one still have a name to judge; the
        // problem just added already blocks the build.
        review->stubName = e.name;
        return;
    }
    // With code page 1252, "é" stored as C3 A9 becomes E9 and is noted; stored as E9 and read in
    // that page, it stays as it is.
    if (review->stubName != e.name)
        review->fixes.push_back(page.IsUtf8() ? "name converted to UTF-8"
                                              : "name converted to code page " + std::to_string(page.number));
    // Other ZIP tools (and a rebuild) read the name as UTF-8 by its flag.
    review->utf8Flag = page.IsUtf8();
    // A missing flag is a fix of its own even when the bytes do not change, because only a rewrite
    // sets the bit.
    if (review->utf8Flag && !(e.flags & FlagUtf8)) review->fixes.push_back("name flagged as UTF-8 (bit 11)");
}

// Unix writers keep the file's mode, link type included, in the high half of
// the external attributes.
static bool IsSymbolicLink(const CentralEntry& e) {
    // The high byte of versionMadeBy names the system that wrote the entry, and the mode counts
    // only when that is Unix. A mode of octal 120777 leaves 120000 under the type mask, which is a
    // link.
    return (e.versionMadeBy & 0xFF00) == MadeByUnix && ((e.externalAttributes >> 16) & UnixTypeMask) == UnixSymbolicLink;
}

// Allows two compressed bytes because Deflate needs that many (03 00) to encode no data at all.
static bool IsEmptyFolderEntry(const CentralEntry& e) {
    return e.uncompressedSize == 0 && (e.method == MethodStored || e.method == MethodDeflate) && e.compressedSize <= 2;
}

// The local header against the central directory, which the rewrite and
// every other reader trust.
static void CompareLocal(EntryReview* review, Reading reading) {
    // The caller must have made sure that the entry has a local header; it is used here without a
    // test.
    const CentralEntry& e = *review->entry;
    const LocalRecord& l = *e.local;
    if (l.name != e.name) review->problems.push_back("its local header names it '" + l.name + "'");
    if (l.method != e.method)
        review->problems.push_back("its local header gives method " + std::to_string(l.method) +
                                   ", the central directory " + std::to_string(e.method));
    // The exclusive or leaves the bit set only when exactly one of the two headers has it.
    if ((l.flags ^ e.flags) & FlagEncrypted)
        review->problems.push_back("local header and central directory disagree about encryption");
    std::string differences;
    // Gathers the differences instead of reporting them at once, since whether they are a problem
    // or a fix depends on the descriptor flag below.
    auto compare = [&](const char* what, uint32_t local, uint32_t central, bool hex) {
        if (local == central) return;
        if (!differences.empty()) differences += ", ";
        differences += std::string(what) + " " + (hex ? Hex(local) : std::to_string(local)) + " instead of " +
                       (hex ? Hex(central) : std::to_string(central));
    };
    compare("CRC", l.crc32, e.crc32, true);
    compare("compressed size", l.compressedSize, e.compressedSize, false);
    compare("size", l.uncompressedSize, e.uncompressedSize, false);
    // With this flag a writer may leave the local CRC and sizes at zero and put the real ones
    // behind the data, so differences are expected. The descriptor itself must still match the
    // central directory in both readings.
    bool descriptor = (l.flags | e.flags) & FlagDataDescriptor;
    if (descriptor && e.descriptor &&
        (e.descriptor->crc32 != e.crc32 || e.descriptor->compressedSize != e.compressedSize ||
         e.descriptor->uncompressedSize != e.uncompressedSize))
        review->problems.push_back("its data descriptor disagrees with the central directory");
    if (differences.empty()) return;
    // Without the flag nothing explains the difference: a local size of 0 against 1234 in the
    // directory is reported as "size 0 instead of 1234".
    if (!descriptor)
        review->problems.push_back("its local header disagrees with the central directory: " + differences);
    else if (reading == Reading::ToBuild)
        review->fixes.push_back("sizes and CRC moved from its data descriptor into the local header");
    // Appended as it is, the stub's walk reads the descriptor and judges it.
}

// Collects every problem instead of stopping at the first, so that one run shows all that is wrong
// with an entry.
static void ReviewEntry(EntryReview* review, const ZipArchive& archive, const CodePage& page,
                        const CodePage* recorded, Reading reading) {
    const CentralEntry& e = *review->entry;
    auto& problems = review->problems;
    SettleName(review, page, recorded, reading);
    // The stub creates a folder entry's folder; data in one would be lost.
    if (IsFolderEntryName(review->stubName) && !IsEmptyFolderEntry(e))
        problems.push_back("a folder entry that holds data: the stub creates the folder and writes nothing");
    if (IsSymbolicLink(e))
        problems.push_back("a symbolic link (Unix mode in its external attributes): the stub would write a file "
                           "holding the link's target instead of a link");
    if (e.zip64) problems.push_back("a ZIP64 entry: the stub reads 32-bit sizes only");
    if (e.flags & (FlagEncrypted | FlagStrongEncryption))
        problems.push_back("encrypted: the stub cannot decrypt");
    if (e.method != MethodStored && e.method != MethodDeflate)
        problems.push_back("compression method " + std::to_string(e.method) +
                           ": the stub extracts stored (0) and Deflate (8) entries only");
    // (An encrypted entry's data also holds its 12-byte encryption header.)
    if (e.method == MethodStored && e.compressedSize != e.uncompressedSize && !(e.flags & FlagEncrypted))
        problems.push_back("stored, but its compressed size differs from its size");
    if (!e.local) {
        problems.push_back("no local header at offset " + std::to_string(e.localOffset + archive.shift));
    } else {
        CompareLocal(review, reading);
        uint64_t dataEnd = e.local->dataPosition + e.compressedSize;
        // Rewrite copies compressedSize bytes from dataPosition with no range check of its own and
        // relies on this one. Data from 100 to 150 with the directory at 140 falls into the second
        // case.
        if (dataEnd > archive.endPosition)
            problems.push_back("its data runs past the end of the archive");
        else if (dataEnd > archive.directoryPosition && e.local->position < archive.directoryPosition)
            problems.push_back("its data runs into the central directory");
    }
    for (std::string& reason : JudgeStubName(review->stubName)) problems.push_back(std::move(reason));
}

// The stub reaches entries only by walking headers; every entry must lie on
// that walk, and nothing else may.
static void CheckWalk(ArchiveReview* review) {
    // Keyed by header position. The first entry at a position keeps the place and a later one is
    // reported against it; entries without a local header were already reported by ReviewEntry.
    std::map<uint64_t, EntryReview*> expected;
    for (EntryReview& e : review->entries) {
        if (!e.entry->local) continue;
        auto [it, fresh] = expected.emplace(e.entry->local->position, &e);
        if (!fresh) e.problems.push_back("it shares its local header with '" + it->second->display + "'");
    }
    const std::vector<uint64_t>& reached = review->walk.headers;
    if (!review->walk.passed) review->problems.push_back("the stub's run ends with: " + review->walk.verdict);
    uint64_t stop = reached.empty() ? 0 : reached.back();
    for (uint64_t at : reached)
        if (!expected.count(at))
            review->problems.push_back("the stub's walk finds a local header at offset " + std::to_string(at) +
                                       " that the central directory does not list");
    // The binary search needs `reached` in ascending order, which holds because the walk only
    // moves forward.
    for (auto& [at, entry] : expected)
        if (!std::binary_search(reached.begin(), reached.end(), at))
            entry->problems.push_back("the stub's walk over the local headers does not reach it (offset " +
                                      std::to_string(at) + "; the walk ends after offset " +
                                      std::to_string(stop) + ")");
}

// Starts from the directory's position, which is also the result when no entry has a local header.
// Headers at 512 and 900 with the directory at 2000 give 512.
static uint64_t FirstLocalPosition(const ZipArchive& archive) {
    uint64_t first = archive.directoryPosition;
    for (const CentralEntry& e : archive.entries)
        if (e.local) first = std::min(first, e.local->position);
    return first;
}

ArchiveReview ReviewArchive(const ZipArchive& archive, ByteSpan bytes, const CodePage& page, Reading reading,
                            bool laterCaseWins, std::optional<const CodePage*> namesPage) {
    ArchiveReview review;
    for (const CentralEntry& e : archive.entries) {
        EntryReview entry;
        entry.entry = &e;
        review.entries.push_back(std::move(entry));
    }
    // Entries without a local header sort last. This is the order of extraction, which
    // FindNameClashes needs to tell which of two files is the later; the stable sort keeps
    // directory order among equal positions.
    std::stable_sort(review.entries.begin(), review.entries.end(), [](const EntryReview& a, const EntryReview& b) {
        uint64_t pa = a.entry->local ? a.entry->local->position : UINT64_MAX;
        uint64_t pb = b.entry->local ? b.entry->local->position : UINT64_MAX;
        return pa < pb;
    });
    review.codePage = page.number;
    std::optional<int> recordedNumber = RecordedCodePage(archive);
    const CodePage* recorded = recordedNumber ? FindCodePage(*recordedNumber) : nullptr;
    // A null page given here still replaces the archive's own record, so null and unset mean
    // different things.
    if (namesPage) recorded = *namesPage;
    for (EntryReview& e : review.entries) ReviewEntry(&e, archive, page, recorded, reading);

    uint64_t prefix = FirstLocalPosition(archive);
    if (prefix > 0 && reading == Reading::ToBuild)
        review.fixes.push_back(std::to_string(prefix) + " bytes in front of the first local header left out");
    // The walk runs over the input bytes. When a rewrite is due those are not the bytes the
    // program will hold, so its findings are left out; this is why the entry fixes and the prefix
    // fix must be noted before this point.
    review.walk = WalkLikeStub(bytes, StubImageSize);
    if (reading == Reading::AsIs || !review.NeedsRewrite()) CheckWalk(&review);

    // The rewritten end record counts the entries by itself.
    if (reading == Reading::ToBuild && archive.entries.size() > MaxEntriesWithoutZip64)
        review.problems.push_back(std::to_string(archive.entries.size()) + " entries: more than " +
                                  std::to_string(MaxEntriesWithoutZip64) +
                                  " need a ZIP64 end record, which sfxbuild does not write");
    // Only a build drops the bytes in front: an archive of 1,000,000 bytes with 512 of them before
    // the first header adds 999,488 to the stub.
    uint64_t programSize = StubImageSize + bytes.size() - (reading == Reading::ToBuild ? prefix : 0);
    if (programSize >= ProgramSizeLimit)
        review.problems.push_back("the program would be " + std::to_string(programSize) +
                                  " bytes; the stub reads programs below 2 GiB only");

    std::vector<std::string> names, display;
    for (const EntryReview& e : review.entries) {
        names.push_back(e.stubName);
        display.push_back(e.display);
    }
    // Compared as UTF-8: in a double-byte code page a trail byte may be an
    // ASCII letter, and folding it would make different names clash.
    NameClashes clashes = FindNameClashes(display, display, laterCaseWins || reading == Reading::AsIs);
    // A file standing where another entry needs a folder stays an error even when the later name
    // may win; only two names for one file become warnings then.
    review.problems.insert(review.problems.end(), clashes.errors.begin(), clashes.errors.end());
    review.warnings.insert(review.warnings.end(), clashes.warnings.begin(), clashes.warnings.end());
    if (names.empty()) review.warnings.push_back("the archive holds no files");
    return review;
}

}  // namespace sfxtools
