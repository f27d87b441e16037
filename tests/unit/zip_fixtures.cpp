/*
 * Makes ZIP archives as byte vectors for tests, in two ways. The real writers run over a tree laid
 * out in a scratch folder, most of them through a shell command that leaves out.zip beside the
 * source folder, and the result is read back; libzip is called in process instead. The hand-made
 * path writes the local records while it collects the central directory in a second buffer, then
 * adds that directory and the end records, so that single fields can contradict the data. A
 * separate search finds where an entry's data starts in a finished archive.
 */
#include "zip_fixtures.h"

#include <stdlib.h>
#include <zip.h>

#include <algorithm>

#include "host_files.h"
#include "zlib_oracle.h"

namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(Bytes& out, const std::string& more) { out.insert(out.end(), more.begin(), more.end()); }

// A scratch folder holding the tree under src/.
class Workspace {
public:
    // A name ending in a slash makes a folder, any other name a file. src is created first, so an
    // empty tree still leaves a folder for Run to enter.
    explicit Workspace(const Tree& tree) {
        fs::create_directories(Source());
        for (const TreeFile& f : tree) {
            fs::path host = Source() / f.name;
            if (!f.name.empty() && f.name.back() == '/')
                fs::create_directories(host);
            else
                WriteHostFile(host, f.data);
        }
    }
    fs::path Source() const { return dir_ / "src"; }
    fs::path Output() const { return dir_ / "out.zip"; }
    // Runs a shell command inside the source folder; the archive, if the
    // command succeeded.
    Bytes Run(const std::string& command) const {
        // The parentheses make the outer redirection cover the whole command, while a redirection
        // inside it, such as "> ../out.zip", still takes effect. As the command runs in src,
        // "../out.zip" is the file Output() names.
        std::string line = "cd '" + Source().string() + "' && (" + command + ") >/dev/null 2>&1";
        // For a pipeline the shell reports the status of its last command, so in the streamed
        // variants this is the status of cat.
        if (std::system(line.c_str()) != 0) return {};
        return ReadHostFile(Output());
    }

private:
    ScratchDir dir_;
};

}  // namespace

// The last number differs between the generated files. "no files here/" shows up only in archives
// whose writer stores folder entries, so PythonZipStreamed and PythonZipForcedZip64 lose it.
Tree SampleTree() {
    return {
        {"readme.txt", TextBytes(1000, 1)},
        {"empty.dat", {}},
        {"one.bin", {0x5A}},
        {"docs/", {}},
        {"docs/manual.txt", TextBytes(70000, 2)},
        {"docs/chunk.bin", RandomBytes(32768, 3)},
        {"docs/chunk1.bin", RandomBytes(32769, 4)},
        {"docs/deep/", {}},
        {"docs/deep/er/", {}},
        {"docs/deep/er/noise.bin", RandomBytes(100000, 5)},
        {"no files here/", {}},
    };
}

Bytes InfoZipArchive(const Tree& tree, const std::string& options) {
    // The options must hold -r, or zip does not descend into the folder. The archive lies outside
    // src, so it cannot become an entry of itself.
    return Workspace(tree).Run("zip -q " + options + " ../out.zip .");
}

// The cat makes zip's output a pipe. Redirected straight into the file, zip could seek back and
// fill in the headers.
Bytes InfoZipStreamed(const Tree& tree) { return Workspace(tree).Run("zip -q -r - . | cat > ../out.zip"); }

Bytes PythonZipArchive(const Tree& tree, bool deflated) {
    // Sorting dirs in place also fixes the order in which os.walk descends, so the entry order
    // does not depend on the file system. The [2:] cuts the leading "./": "./docs" is stored as
    // "docs".
    std::string script =
        "import os, sys, zipfile\n"
        "method = zipfile.ZIP_DEFLATED if sys.argv[1] == '1' else zipfile.ZIP_STORED\n"
        "with zipfile.ZipFile('../out.zip', 'w', method) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        dirs.sort()\n"
        "        for d in dirs:\n"
        "            z.write(os.path.join(root, d)[2:])\n"
        "        for f in sorted(files):\n"
        "            z.write(os.path.join(root, f)[2:])\n";
    Workspace work(tree);
    // The script goes beside src, not into it, or os.walk would pack it as well.
    WriteHostFile(work.Source() / "../make.py", script);
    return work.Run(std::string("python3 ../make.py ") + (deflated ? "1" : "0"));
}

Bytes PythonZipStreamed(const Tree& tree, bool deflated) {
    // A pipe cannot seek: zipfile puts each entry's sizes in a descriptor.
    std::string script =
        "import os, sys, zipfile\n"
        "method = zipfile.ZIP_DEFLATED if sys.argv[1] == '1' else zipfile.ZIP_STORED\n"
        "with zipfile.ZipFile(sys.stdout.buffer, 'w', method) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        dirs.sort()\n"
        "        for f in sorted(files):\n"
        "            z.write(os.path.join(root, f)[2:])\n";
    Workspace work(tree);
    WriteHostFile(work.Source() / "../make.py", script);
    return work.Run(std::string("python3 ../make.py ") + (deflated ? "1" : "0") + " | cat > ../out.zip");
}

// Reading from cat, zip knows neither the name nor the size of its input beforehand. The first "-"
// sends the archive to standard output, the second takes the entry from standard input.
Bytes InfoZipFromPipe(const Bytes& data) {
    Workspace work(Tree{{"f", data}});
    return work.Run("cat f | zip -q - - | cat > ../out.zip");
}

Bytes InfoZipFromPipeToFile(const Bytes& data) {
    Workspace work(Tree{{"f", data}});
    return work.Run("cat f | zip -q - - > ../out.zip");
}

Bytes PythonZipForcedZip64(const Tree& tree, bool streamed) {
    // force_zip64 gives every local header a ZIP64 field, however small the file.
    std::string script =
        "import os, sys, zipfile\n"
        "out = sys.stdout.buffer if sys.argv[1] == '1' else open('../out.zip', 'wb')\n"
        "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        dirs.sort()\n"
        "        for f in sorted(files):\n"
        "            name = os.path.join(root, f)[2:]\n"
        "            with open(name, 'rb') as src, z.open(name, 'w', force_zip64=True) as dst:\n"
        "                dst.write(src.read())\n";
    Workspace work(tree);
    WriteHostFile(work.Source() / "../make.py", script);
    // The script's argument and the pipe must change together: with 1 it writes to standard
    // output, with 0 it opens ../out.zip itself.
    return work.Run(streamed ? "python3 ../make.py 1 | cat > ../out.zip" : "python3 ../make.py 0");
}

Bytes JarArchive(const Tree& tree) { return Workspace(tree).Run("jar cfM ../out.zip ."); }

Bytes BsdTarArchive(const Tree& tree, bool deflated) {
    // Only the stored case passes an option; otherwise bsdtar's own default compression applies.
    std::string store = deflated ? "" : " --options zip:compression=store";
    return Workspace(tree).Run("bsdtar --format zip" + store + " -cf ../out.zip .");
}

Bytes LibZipArchive(const Tree& tree, bool deflated) {
    // Only the output path of this workspace is used: the entries come from the tree in memory.
    Workspace work(tree);
    int error = 0;
    zip_t* archive = zip_open(work.Output().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    for (const TreeFile& f : tree) {
        if (!f.name.empty() && f.name.back() == '/') {
            zip_dir_add(archive, f.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // tree must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, f.data.data(), f.data.size(), 0);
        zip_int64_t index = zip_file_add(archive, f.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful zip_file_add takes over the source; after a failure it is still ours to
            // free.
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
    }
    // The archive is written here, so the file can be read only afterwards. A failed close leaves
    // the handle open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    return ReadHostFile(work.Output());
}

size_t DataOf(const Bytes& archive, const std::string& name) {
    const Bytes signature = {'P', 'K', 3, 4};
    // Searches byte by byte instead of stepping from entry to entry, because a streamed local
    // header does not state its sizes.
    for (auto at = archive.begin(); (at = std::search(at, archive.end(), signature.begin(), signature.end())) !=
                                    archive.end();
         ++at) {
        size_t header = static_cast<size_t>(at - archive.begin());
        // A local header's fixed part takes 30 bytes. Later matches would have even less room, so
        // the search can end.
        if (header + 30 > archive.size()) break;
        size_t nameLength = archive[header + 26] | archive[header + 27] << 8;
        size_t extra = archive[header + 28] | archive[header + 29] << 8;
        if (header + 30 + nameLength > archive.size()) break;
        std::string found(at + 30, at + 30 + static_cast<std::ptrdiff_t>(nameLength));
        // Comparing the end of the name lets "readme.txt" match an entry stored as "./readme.txt".
        // With a 12-byte name and a 28-byte extra field, the data starts 70 bytes behind the
        // header.
        if (found.ends_with(name)) return header + 30 + nameLength + extra;
    }
    return archive.size();
}

HandZip BuildHandZip(const std::vector<HandEntry>& entries, const HandZipShape& shape) {
    HandZip zip;
    Bytes& out = zip.bytes;
    out = shape.prefix;
    // With a 512-byte prefix the first entry is recorded at offset 0, or at 512 when the prefix
    // counts. localOffsets holds 512 in both cases.
    size_t base = shape.prefixCounted ? 0 : shape.prefix.size();
    Bytes central;
    for (const HandEntry& e : entries) {
        // An explicit payload wins over the method, so an entry can claim Deflate and hold
        // something else.
        Bytes payload = e.payload ? *e.payload : e.method == 8 ? RawDeflate(e.data) : e.data;
        uint32_t crc = e.crc.value_or(Crc32Of(e.data));
        uint32_t size = e.compressedSize.value_or(static_cast<uint32_t>(payload.size()));
        // The override changes only the length field; the whole name is still written.
        uint16_t nameLength = e.nameLength.value_or(static_cast<uint16_t>(e.name.size()));
        zip.localOffsets.push_back(out.size());
        uint32_t offset = static_cast<uint32_t>(out.size() - base);
        Put32(out, e.signature);
        Put16(out, 20);  // version needed
        Put16(out, e.flags);
        Put16(out, e.method);
        Put16(out, 0x6000);  // 12:00
        Put16(out, 0x5A21);  // 2025-01-01
        Put32(out, crc);
        Put32(out, size);
        Put32(out, e.size.value_or(static_cast<uint32_t>(e.data.size())));
        Put16(out, nameLength);
        Put16(out, static_cast<uint16_t>(e.extra.size()));
        Append(out, e.name);
        Append(out, e.extra);
        Append(out, payload);
        // The flags are written as given, so a caller who wants a descriptor announced must set
        // bit 3 as well. A plain descriptor takes 12 bytes, a signed one 16.
        if (e.descriptor != HandEntry::Descriptor::None) {
            if (e.descriptor == HandEntry::Descriptor::Signed) Put32(out, 0x08074B50);
            Put32(out, e.descriptorCrc.value_or(Crc32Of(e.data)));
            Put32(out, static_cast<uint32_t>(payload.size()));
            Put32(out, static_cast<uint32_t>(e.data.size()));
        }
        Append(out, e.after);
        Put32(central, 0x02014B50);
        Put16(central, 0x031E);  // made by Unix, 3.0
        Put16(central, 20);      // needed
        Put16(central, e.flags);
        Put16(central, e.method);
        Put16(central, 0x6000);
        Put16(central, 0x5A21);
        // The central record states the real CRC and sizes and ignores the overrides, which makes
        // a local header disagree with the directory.
        Put32(central, Crc32Of(e.data));
        Put32(central, static_cast<uint32_t>(payload.size()));
        Put32(central, static_cast<uint32_t>(e.data.size()));
        Put16(central, static_cast<uint16_t>(e.name.size()));
        Put16(central, static_cast<uint16_t>(e.centralExtra.size()));
        Put16(central, 0);             // comment
        Put16(central, 0);             // disk
        Put16(central, 0);             // internal attributes
        Put32(central, 0100644u << 16);  // external attributes: a plain file
        Put32(central, offset);
        Append(central, e.name);
        Append(central, e.centralExtra);
    }
    if (!shape.bare) {
        // This is a position in the bytes, while centralAt is the offset to record, without an
        // uncounted prefix.
        zip.centralOffset = out.size();
        uint32_t centralAt = static_cast<uint32_t>(out.size() - base);
        Append(out, central);
        bool deferred = shape.zip64End == HandZipShape::Zip64End::Deferred;
        if (shape.zip64End != HandZipShape::Zip64End::None) {
            uint32_t recordAt = static_cast<uint32_t>(out.size() - base);
            Put32(out, 0x06064B50);
            // The record's length leaves out its signature and the 8-byte length itself: 56 - 12 =
            // 44. The zero that follows is the upper half.
            Put32(out, static_cast<uint32_t>(44 + shape.zip64Extensible.size()));
            Put32(out, 0);
            Put16(out, 0x032D);  // made by Unix, 4.5
            Put16(out, 45);
            Put32(out, 0);  // this disk, the directory's disk
            Put32(out, 0);
            // A high half of 1 and a 100-byte directory give 0x100000064. The end record below
            // never shows the high half.
            uint64_t size = uint64_t{shape.zip64SizeHigh} << 32 | central.size();
            for (uint64_t wide : {uint64_t{entries.size()}, uint64_t{entries.size()}, size, uint64_t{centralAt}}) {
                Put32(out, static_cast<uint32_t>(wide));  // entries on the disk, entries, directory size, offset
                Put32(out, static_cast<uint32_t>(wide >> 32));
            }
            Append(out, shape.zip64Extensible);
            Put32(out, 0x07064B50);
            Put32(out, 0);
            Put32(out, recordAt);
            Put32(out, 0);
            Put32(out, 1);  // disks
        }
        Put32(out, 0x06054B50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, deferred ? 0xFFFF : static_cast<uint16_t>(entries.size()));
        Put16(out, deferred ? 0xFFFF : static_cast<uint16_t>(entries.size()));
        Put32(out, deferred ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
        Put32(out, deferred ? 0xFFFFFFFF : centralAt);
        Put16(out, static_cast<uint16_t>(shape.comment.size()));
        Append(out, shape.comment);
    }
    Append(out, shape.tail);
    return zip;
}

// Without a prefix, recorded offsets equal positions in the bytes.
Bytes HandArchive(const std::vector<HandEntry>& entries, bool bare, const Bytes& tail) {
    return BuildHandZip(entries, {.bare = bare, .tail = tail}).bytes;
}
