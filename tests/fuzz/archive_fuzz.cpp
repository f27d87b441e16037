// Fuzz target: arbitrary bytes as the archive behind the stub, extracted the
// way the program does (the main dialog's Start). Invariants: nothing is
// written outside the destination; the run ends; and "CRC validation passed"
// only when every file written has a CRC and size that a record of the
// archive states (a local or central header, or a data descriptor).
// One input in four also gets a short write (chosen by the input's CRC, so
// the seeds stay plain archives), where passing on a cut file would show.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive_run.h"

namespace fs = std::filesystem;

namespace {

char rootPath[] = "/tmp/archivefuzz.XXXXXX";

void RemoveRoot() { fs::remove_all(rootPath); }

const fs::path& Root() {
    static fs::path root;
    if (root.empty()) {
        if (!mkdtemp(rootPath)) abort();
        atexit(RemoveRoot);
        root = rootPath;
    }
    return root;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "archive_fuzz: %s\n", what);
        abort();
    }
}

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Some record states this CRC and size: CRC, then the size 8 bytes on (local
// and central headers, data descriptors), or 12 (descriptors with 8-byte sizes).
bool Stated(const uint8_t* data, size_t size, uint32_t crc, uint32_t length) {
    for (size_t i = 0; i + 12 <= size; ++i) {
        if (Get32(data + i) != crc) continue;
        if (Get32(data + i + 8) == length) return true;
        if (i + 16 <= size && Get32(data + i + 12) == length && Get32(data + i + 8) == 0) return true;
    }
    return false;
}

std::vector<uint8_t> Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    const uint8_t* archive = input;
    size_t size = inputSize;
    auto choice = static_cast<uint32_t>(crc32(0, input, static_cast<uInt>(inputSize)));
    std::vector<fakewin::FaultRule> faults;
    if ((choice & 3) == 0)
        faults.push_back({fakewin::Fault::ShortWrite, "out", static_cast<int>(choice >> 2 & 7), 1,
                          1u + (choice >> 5 & 1023)});
    // Every input in a fresh process: nothing an earlier one left (the
    // archive's position, the central directory, known folders) steers it.
    ArchiveRun run = RunArchiveProgram(Root(), archive, size, faults);

    bool passed = !run.ended && run.result == ResultPassedText;
    for (const auto& item : fs::recursive_directory_iterator(Root())) {
        std::string name = fs::relative(item.path(), Root()).generic_string();
        if (name == "pack.exe" || name == "out") continue;
        Check(name.rfind("out/", 0) == 0, "a file or folder outside the destination");
        if (!passed || !item.is_regular_file()) continue;
        std::vector<uint8_t> bytes = Slurp(item.path());
        auto crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
        Check(Stated(archive, size, crc, static_cast<uint32_t>(bytes.size())),
              "passed with a file whose CRC and size no record states");
    }
    return 0;
}
