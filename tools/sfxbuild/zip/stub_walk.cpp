#include "sfxbuild/zip/stub_walk.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "format/entry_names.h"
#include "format/entry_verdict.h"
#include "format/program_layout.h"
#include "sfxbuild/text/name_rules.h"

namespace sfxtools {

namespace {

constexpr uint32_t NameBufferSize = EntryNameLimit;    // the stub's longest name
constexpr uint64_t SeekLimit = ProgramSizeLimit - 1;  // the stub seeks with signed 32-bit distances

// The archive seen at the stub's positions: offsets count from the program's
// first byte.
struct Program {
    ByteSpan archive;
    uint32_t start;
    uint64_t size() const { return start + archive.size(); }
    // Up to `count` bytes at `position`, as a read there would bring them.
    ByteSpan At(uint64_t position, uint64_t count) const {
        if (position < start || position >= size()) return {};
        uint64_t at = position - start;
        return archive.subspan(at, std::min<uint64_t>(count, archive.size() - at));
    }
};

struct Output {
    uint32_t crc = 0, size = 0;
    bool ended = true;     // Deflate: the final block ended within the data
    bool damaged = false;  // Deflate: what RFC 1951 calls invalid (the stub fails the entry for it too)
    uint32_t used = 0;     // Deflate: compressed bytes up to the stream's end
};

Output Store(ByteSpan data) {
    Output out;
    out.crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    out.size = static_cast<uint32_t>(data.size());
    return out;
}

// zlib stands in for the stub's decoder: the same output for every stream
// both accept. What zlib calls a data error (a stored block's NLEN, a
// distance before the first byte, an invalid code) the stub's decoder also
// marks as damage, which fails the entry whatever its CRC.
Output Inflate(ByteSpan data) {
    Output out;
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    uint8_t chunk[32768];
    uLong crc = crc32(0, nullptr, 0);
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        uInt made = static_cast<uInt>(sizeof chunk - z.avail_out);
        crc = crc32(crc, chunk, made);
        out.size += made;
    } while (result == Z_OK);
    out.crc = static_cast<uint32_t>(crc);
    out.ended = result == Z_STREAM_END;
    out.damaged = result == Z_DATA_ERROR;
    out.used = static_cast<uint32_t>(z.total_in);
    inflateEnd(&z);
    return out;
}

class Walker {
public:
    Walker(ByteSpan archive, uint32_t start) : program_{archive, start} {}

    StubWalk Run() {
        if (program_.size() > UINT32_MAX) return Stop(ProgramTooLargeText);
        if (program_.archive.empty()) return Stop("Error finding attached archive.");
        uint64_t at = program_.start;
        while (at < program_.size()) {
            ByteSpan header = program_.At(at, LocalHeaderSize);
            if (header.size() < 4) return End(false);
            uint32_t signature = Read32(header.data());
            if (signature != LocalHeaderSignature && signature != LocalHeaderSignatureAlt)
                return End(signature == CentralHeaderSignature || signature == EndRecordSignature);
            if (header.size() < LocalHeaderSize) return Stop(CutHeaderText);
            walk_.headers.push_back(at - program_.start);
            LocalHeaderRecord record;
            std::memcpy(&record, header.data(), sizeof record);
            if (!Entry(static_cast<uint32_t>(at), record, at)) return walk_;
            if (at > program_.size() || at > SeekLimit) return End(true);
        }
        return End(true);
    }

private:
    StubWalk Stop(const std::string& message) {
        walk_.passed = false;
        walk_.verdict = message;
        return walk_;
    }
    bool Refuse(const std::string& message) {
        Stop(message);
        return false;
    }

    StubWalk End(bool atArchiveEnd) {
        if (!atArchiveEnd) return Stop("Damaged archive: no file header where one should be.");
        walk_.passed = failed_.empty();
        walk_.verdict = walk_.passed ? "" : "CRC validation failed (" + failed_ + ")";
        return walk_;
    }

    void Fail(const std::string& name, const char* why) {
        if (!failed_.empty()) failed_ += "; ";
        failed_ += "'" + name + "': " + why;
    }

    // One entry from its name to its check; false when the run ends here.
    bool Entry(uint32_t header, LocalHeaderRecord record, uint64_t& next) {
        uint64_t data = uint64_t{header} + LocalHeaderSize + record.NameLength + record.ExtraLength;
        ByteSpan nameBytes = program_.At(header + LocalHeaderSize, std::min<uint32_t>(record.NameLength, NameBufferSize));
        std::string name(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size());
        if (record.NameLength > NameBufferSize) return Refuse("File name too long: " + name);
        if (nameBytes.size() != record.NameLength)
            return Refuse("Damaged archive: an entry name is cut short.");
        NameVerdict verdict = JudgeEntryName(name.data(), static_cast<u32>(name.size()));
        if (verdict == NameVerdict::Empty) return Refuse("Error retreiving filename.");
        if (verdict != NameVerdict::Safe)
            return Refuse(UnsafeNameText + std::string(name.c_str()) + " (" + NameVerdictReason(verdict) +
                          ")");  // the name as shown, up to its NUL; the reason is the box's caption
        bool wideSizes = DefersToZip64(record);
        if (wideSizes) {
            ByteSpan extra = program_.At(header + LocalHeaderSize + record.NameLength, record.ExtraLength);
            if (extra.size() != record.ExtraLength ||
                !TakeZip64Sizes(record, extra.data(), static_cast<u32>(extra.size())))
                return Refuse(Zip64RefusedText);
        }

        uint32_t length = record.CompressedSize;
        bool streamEnd = false;
        EntryFacts central{};
        bool haveCentral = false;
        if (SizesAfterData(record)) {
            haveCentral = LookUp(header, nameBytes, central);
            if (haveCentral) {
                length = central.CompressedSize;
            } else if (DataEndsItself(record)) {
                uint64_t rest = data < program_.size() ? program_.size() - data : 0;
                length = static_cast<uint32_t>(std::min(rest, SeekLimit));
                streamEnd = true;
            } else {
                return Refuse("Unsupported archive: sizes are stored after the data");
            }
        }
        name = name.substr(0, std::strlen(name.c_str()));  // the stub's text ends at a NUL
        bool folder = name.back() == '/' || name.back() == '\\';
        if (std::string clash = Clash(name, folder); !clash.empty()) return Refuse(clash);
        Output out;
        if (!folder) {
            if (record.Method != MethodStored && record.Method != MethodDeflate)
                return Refuse("Unsupported compression method");
            uint32_t left = length - ((record.Flags & FlagEncrypted) ? EncryptionHeaderSize : 0);
            ByteSpan bytes = static_cast<int32_t>(left) > 0 ? program_.At(data, left) : ByteSpan{};
            out = record.Method == MethodStored ? Store(bytes) : Inflate(bytes);
        }
        next = data + length;
        if (streamEnd) {
            if (folder || !out.ended) {
                Fail(name, "its Deflate data does not end");
                next = SeekLimit + 1;
                return true;
            }
            length = out.used;
            next = data + length;
        }
        EntryFacts actual = {out.crc, length, out.size};
        if (folder) actual = haveCentral ? central : EntryFacts{record.Crc32, length, 0};
        ByteSpan descriptor;
        if ((record.Flags & FlagDataDescriptor) && next <= program_.size() && next <= SeekLimit)
            descriptor = program_.At(next, MaxDescriptorSize);
        uint32_t skip = 0;
        bool intact = EntryIntact(record, haveCentral ? &central : nullptr, descriptor.data(),
                                  static_cast<u32>(descriptor.size()), actual, wideSizes, skip);
        next += skip;
        if (next > program_.size() || next > SeekLimit)
            Fail(name, "its data runs past the end of the file");
        else if (!folder && out.damaged)
            Fail(name, "its Deflate data is damaged");
        else if (!folder && !intact)
            Fail(name, "what it decodes to does not match its CRC and size");
        return true;
    }

    // What the stub meets when an earlier entry of the archive made a file
    // where this one needs a folder, or a folder where it needs a file; empty
    // when nothing of the kind. Records what the entry makes.
    std::string Clash(const std::string& name, bool folder) {
        std::string key = FoldedKey(folder ? name.substr(0, name.size() - 1) : name);
        // The folders the entry needs, outermost first; a folder entry's own last.
        std::vector<std::string> needed;
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            needed.push_back(key.substr(0, slash));
        if (folder) needed.push_back(key);
        std::string because = " ('" + name + "' ";
        for (size_t i = 0; i < needed.size(); ++i) {
            auto file = files_.find(needed[i]);
            if (file == files_.end()) continue;
            // A file for an outer folder: the folder inside it cannot be made, which ends the process.
            if (i + 1 < needed.size())
                return std::string(FolderNotMadeText) + because + "needs a folder inside the file '" + file->second +
                       "')";
            // A file for the innermost one passes for it: a folder entry is then done, a file
            // cannot be created under it.
            if (!folder)
                return std::string(NotWrittenText) + because + "needs the file '" + file->second + "' as its folder)";
            return {};
        }
        if (!folder && folders_.count(key)) return std::string(NotWrittenText) + because + "names a folder)";
        folders_.insert(needed.begin(), needed.end());
        if (!folder) files_.emplace(key, name);
        return {};
    }

    // The central directory, found once when first needed, like the stub's.
    bool LookUp(uint32_t header, ByteSpan name, EntryFacts& facts) {
        if (!sought_) {
            sought_ = true;
            uint64_t span = std::min<uint64_t>(program_.archive.size(), TailSpan);
            uint64_t tailPosition = program_.size() - span;
            ByteSpan tail = program_.At(tailPosition, span);
            uint32_t position = 0, size = 0;
            if (LocateCentralDirectory(tail.data(), static_cast<u32>(tail.size()), static_cast<u32>(tailPosition),
                                       program_.start, position, size))
                directory_ = program_.At(position, size);
            search_ = {static_cast<u32>(directory_.size()), 0, ViewDirectory, &directory_};
        }
        return !directory_.empty() && FindCentralEntry(search_, header, program_.start, name.data(),
                                                       static_cast<u16>(name.size()), facts);
    }

    static const u8* ViewDirectory(void* directory, u32 at, u32) {
        return static_cast<ByteSpan*>(directory)->data() + at;
    }

    Program program_;
    StubWalk walk_;
    std::string failed_;
    std::map<std::string, std::string> files_;  // made by the entries so far: FoldedKey to the name
    std::set<std::string> folders_;             // by FoldedKey
    bool sought_ = false;
    ByteSpan directory_;
    CentralSearch search_{};
};

}  // namespace

StubWalk WalkLikeStub(ByteSpan archive, uint32_t stubSize) { return Walker(archive, stubSize).Run(); }

}  // namespace sfxtools
