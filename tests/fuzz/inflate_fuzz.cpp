// Fuzz target: arbitrary bytes as one entry's compressed data. InflateEntry
// must end without a sanitizer report or a leak, within bounded output and
// reads; the fast loops and the byte-at-a-time decoder must agree in every
// observable; and where zlib accepts the stream, the output must be zlib's.
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "archive/crc32.h"
#include "inflate/block_codes.h"
#include "inflate/inflate.h"
#include "platform/linux/fake.h"
#include "runtime/memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Scratch folder for drive C:, removed at exit.
char rootPath[] = "/tmp/inflatefuzz.XXXXXX";

void RemoveRoot() {
    unlink((std::string(rootPath) + "/in.bin").c_str());
    unlink((std::string(rootPath) + "/out.bin").c_str());
    rmdir(rootPath);
}

std::string Root() {
    static bool made = false;
    if (!made) {
        made = true;
        if (!mkdtemp(rootPath)) abort();
        atexit(RemoveRoot);
    }
    return rootPath;
}

struct Run {
    Bytes output;
    uint32_t crc;
    int32_t left;
    std::vector<fakewin::FileCall> calls;
};

// `shortReads`: when not 0, every read of the archive brings at most that
// many bytes, so input chunks end at many places in the stream.
Run Decode(size_t size, bool fast, uint32_t shortReads) {
    fakewin::Reset();
    fakewin::MapDrive('C', Root());
    if (shortReads) fakewin::InjectFault({fakewin::Fault::ShortRead, "in.bin", 0, -1, shortReads});
    ArchiveHandle = CreateFileA("c:\\in.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    OutputHandle = CreateFileA("c:\\out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ArchiveHandle == INVALID_HANDLE_VALUE || OutputHandle == INVALID_HANDLE_VALUE) abort();
    CompressedLeft = static_cast<int32_t>(size);
    RunningCrc = 0xFFFFFFFF;
    FastPathsOff = !fast;
    InflateEntry();
    Run run{{}, RunningCrc ^ 0xFFFFFFFF, CompressedLeft, fakewin::FileCalls()};
    CloseHandle(ArchiveHandle);
    CloseHandle(OutputHandle);
    std::ifstream in(Root() + "/out.bin", std::ios::binary | std::ios::ate);
    run.output.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(run.output.data()), static_cast<std::streamsize>(run.output.size()));
    return run;
}

// zlib's output when it accepts the whole stream as one raw Deflate stream.
bool ZlibAccepts(const uint8_t* data, size_t size, Bytes& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t chunk[16384];
    int result;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (result == Z_OK);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "inflate_fuzz: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CrcTable = static_cast<u32*>(Allocate(CrcTableBytes));
    BuildCrcTable();
    return 0;
}

// The first byte chooses how the archive is read: bit 7 set means short
// reads of 9 to 1025 bytes; the rest is the compressed data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize == 0) return 0;
    uint32_t shortReads = input[0] & 0x80 ? (input[0] & 0x7F) * 8u + 9 : 0;
    const uint8_t* data = input + 1;
    size_t size = inputSize - 1;
    {
        std::ofstream out(Root() + "/in.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Run fast = Decode(size, true, shortReads);
    Run slow = Decode(size, false, shortReads);

    // Bounded: a match takes at least 2 bits for at most 258 bytes, a stored
    // block at most 65535 bytes, and after the data ends only the bits saved
    // in the bit buffer (at most 23) can start further blocks.
    size_t bound = (size + 8) * 8 * 129 + 24 * 65535;
    Check(fast.output.size() <= bound, "output beyond the bound");
    size_t chunk = shortReads ? shortReads : 32768;
    Check(fast.calls.size() <= (size + chunk - 1) / chunk + 1 + (fast.output.size() / 32768 + 1),
          "more reads and writes than chunks and windows");
    Check(fast.output.size() == 0 || fast.crc == crc32(0, fast.output.data(), static_cast<uInt>(fast.output.size())),
          "CRC register differs from the output's CRC");

    Check(fast.output == slow.output, "fast and byte-at-a-time output differ");
    Check(fast.crc == slow.crc, "fast and byte-at-a-time CRC differ");
    Check(fast.left == slow.left, "fast and byte-at-a-time CompressedLeft differ");
    Check(fast.calls.size() == slow.calls.size(), "fast and byte-at-a-time file calls differ");
    for (size_t i = 0; i < fast.calls.size(); ++i)
        Check(fast.calls[i].call == slow.calls[i].call && fast.calls[i].asked == slow.calls[i].asked,
              "fast and byte-at-a-time file calls differ");

    Bytes expected;
    if (ZlibAccepts(data, size, expected)) Check(fast.output == expected, "output differs from zlib's");
    return 0;
}
