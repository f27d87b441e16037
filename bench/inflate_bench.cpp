// InflateEntry against zlib and libdeflate: each decodes the same raw Deflate
// data (zlib level 6) and writes its output file, with its own CRC-32. Runs
// alternate; the best CPU time of each counts. Prints MB/s of output, the
// ratios, the decoder's peak heap and, last, the geometric means.
#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "host_files.h"
#include "inflate/inflate.h"
#include "platform/linux/fake.h"
#include "stub_state.h"
#include "test_data.h"
#include "zlib_oracle.h"

// --- Heap of the stub's layer ------------------------------------------------
extern "C" void* __real_malloc(size_t);
extern "C" void* __real_calloc(size_t, size_t);
extern "C" void __real_free(void*);

namespace {
// Size of each recorded block by address, because free is given only the pointer. A plain pointer
// filled on first use works even for allocations made before static constructors run.
std::unordered_map<void*, size_t>* live;
size_t inUse, peak;
bool counting;

void Note(void* p, size_t n) {
    if (!p || counting) return;
    counting = true;  // the map's own nodes come from operator new, but be safe
    if (!live) live = new std::unordered_map<void*, size_t>;
    (*live)[p] = n;
    inUse += n;
    peak = std::max(peak, inUse);
    counting = false;
}
}  // namespace

// With the linker's --wrap option, calls to malloc in the linked objects come here and
// __real_malloc reaches the library's function.
extern "C" void* __wrap_malloc(size_t n) {
    void* p = __real_malloc(n);
    Note(p, n);
    return p;
}
extern "C" void* __wrap_calloc(size_t k, size_t n) {
    void* p = __real_calloc(k, n);
    // If k * n overflowed, calloc returned null and Note drops the wrapped size.
    Note(p, k * n);
    return p;
}
extern "C" void __wrap_free(void* p) {
    if (p && live && !counting) {
        auto it = live->find(p);
        if (it != live->end()) {
            inUse -= it->second;
            live->erase(it);
        }
    }
    __real_free(p);
}

namespace {

// --- Inputs -------------------------------------------------------------------
struct Input {
    std::string name;
    Bytes data;
};

std::vector<Input> DefaultSet() {
    // The shifts count in binary: 16 << 20 is 16,777,216 bytes, which the speeds below, divided by
    // 1e6, treat as 16.8 MB.
    return {
        {"text 16 MB", TextBytes(16 << 20, 1)},
        {"binary 16 MB", BinaryBytes(16 << 20, 2)},
        {"incompressible 4 MB", RandomBytes(4 << 20, 3)},
        {"runs 16 MB", Bytes(16 << 20, 'a')},
        {"small text 100 KB", TextBytes(100 << 10, 4)},
    };
}

// Counts user and system time of the whole process, so the work of file calls is included but
// waiting for the disk is not.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Set once in main before the first run. The stub sees this folder as drive C, so c:\in.bin and
// dir + "/in.bin" are one file.
std::string dir;

// (a) InflateEntry with its CRC, through the stub's file layer.
uint32_t RunOurs(size_t compressedSize) {
    if (!BeginEntry("c:\\in.bin", "c:\\ours.out", static_cast<int32_t>(compressedSize))) abort();
    InflateEntry();
    return EndEntry();
}

// (b) zlib inflate and crc32, reading and writing in 32 KB pieces.
uint32_t RunZlib() {
    int in = open((dir + "/in.bin").c_str(), O_RDONLY);
    int out = open((dir + "/zlib.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static uint8_t inBuf[32768], outBuf[32768];
    z_stream z{};
    // Negative window bits select raw Deflate with no zlib header or trailer; 15 allows the full
    // 32 KB window.
    inflateInit2(&z, -15);
    uLong crc = crc32(0, nullptr, 0);
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // Input is refilled only when used up: one 32 KB piece may expand over many passes, each
        // filling outBuf anew.
        if (z.avail_in == 0) {
            ssize_t n = read(in, inBuf, sizeof inBuf);
            if (n <= 0) break;
            z.next_in = inBuf;
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = outBuf;
        z.avail_out = sizeof outBuf;
        result = inflate(&z, Z_NO_FLUSH);
        // A decoding error ends the loop without aborting; the CRC then covers only what was
        // written, and the comparison in main shows the mismatch.
        if (result != Z_OK && result != Z_STREAM_END) break;
        size_t produced = sizeof outBuf - z.avail_out;
        if (write(out, outBuf, produced) != static_cast<ssize_t>(produced)) abort();
        crc = crc32(crc, outBuf, static_cast<uInt>(produced));
    }
    inflateEnd(&z);
    close(in);
    close(out);
    return static_cast<uint32_t>(crc);
}

// (c) libdeflate and its CRC-32, whole buffers.
uint32_t RunLibdeflate(size_t compressedSize, size_t size, libdeflate_decompressor* d, Bytes& inBuf, Bytes& outBuf) {
    int in = open((dir + "/in.bin").c_str(), O_RDONLY);
    if (read(in, inBuf.data(), compressedSize) != static_cast<ssize_t>(compressedSize)) abort();
    close(in);
    size_t actual = 0;
    // Because &actual is passed, output shorter than size still counts as success; the CRC and
    // file comparisons in main catch it.
    if (libdeflate_deflate_decompress(d, inBuf.data(), compressedSize, outBuf.data(), size, &actual) !=
        LIBDEFLATE_SUCCESS)
        abort();
    uint32_t crc = libdeflate_crc32(0, outBuf.data(), actual);
    int out = open((dir + "/libdeflate.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(out, outBuf.data(), actual) != static_cast<ssize_t>(actual)) abort();
    close(out);
    return crc;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        // A value that is not a number becomes 0 and is raised to 1. A final -r with nothing after
        // it is taken as a file name.
        if (!strcmp(argv[i], "-r") && i + 1 < argc) {
            reps = std::max(1, atoi(argv[++i]));
            continue;
        }
        Bytes data = ReadHostFile(argv[i]);
        if (data.empty()) {
            fprintf(stderr, "inflate_bench: cannot read %s (or it is empty)\n", argv[i]);
            return 1;
        }
        inputs.push_back({argv[i], std::move(data)});
    }
    if (inputs.empty()) inputs = DefaultSet();

    ScratchDir scratch;
    dir = scratch.path();
    fakewin::Reset();
    fakewin::FastPaths(true);  // as sfxrun runs the stub
    fakewin::MapDrive('C', dir);
    // What this allocates is in inUse before the loop takes its base, so the reported peak leaves
    // it out.
    StartCrcTable();
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();

    printf("%-28s %10s %6s %10s %10s %10s %8s %8s\n", "input", "bytes", "ratio", "ours MB/s", "zlib MB/s",
           "libdefl", "vs zlib", "vs libd");
    double logZlib = 0, logLibdeflate = 0;
    size_t peakHeap = 0;
    bool allSame = true;
    for (const Input& input : inputs) {
        Bytes compressed = RawDeflate(input.data);
        WriteHostFile(dir + "/in.bin", compressed);
        Bytes inBuf(compressed.size()), outBuf(input.data.size());
        uint32_t expectedCrc = Crc32Of(input.data);
        double best[3] = {1e30, 1e30, 1e30};
        for (int r = 0; r < reps; ++r) {
            uint32_t crc[3];
            double t0 = CpuSeconds();
            // Restarting peak at the current level makes peak - base this run's own growth: 1,000
            // bytes live before and a high of 41,000 give 40,000. It cannot go below zero, since
            // Note only raises peak.
            peak = inUse;
            size_t base = inUse;
            crc[0] = RunOurs(compressed.size());
            peakHeap = std::max(peakHeap, peak - base);
            double t1 = CpuSeconds();
            crc[1] = RunZlib();
            double t2 = CpuSeconds();
            crc[2] = RunLibdeflate(compressed.size(), input.data.size(), decompressor, inBuf, outBuf);
            double t3 = CpuSeconds();
            best[0] = std::min(best[0], t1 - t0);
            best[1] = std::min(best[1], t2 - t1);
            best[2] = std::min(best[2], t3 - t2);
            // The CRC is checked for every run, but the files are compared once, after the last
            // repetition; a single mismatch stays in allSame.
            for (uint32_t c : crc) allSame &= c == expectedCrc;
        }
        // The three output files must hold the input exactly.
        for (const char* name : {"/ours.out", "/zlib.out", "/libdeflate.out"}) allSame &= ReadHostFile(dir + name) == input.data;
        double mb = static_cast<double>(input.data.size()) / 1e6;
        double speed[3];
        for (int i = 0; i < 3; ++i) speed[i] = mb / std::max(best[i], 1e-9);
        // Logs are summed so that exp of their mean gives the geometric mean: ratios 2.0 and 0.5
        // cancel to 1.00, where a plain average would say 1.25.
        logZlib += std::log(speed[0] / speed[1]);
        logLibdeflate += std::log(speed[0] / speed[2]);
        // Long names keep their last 25 characters after three dots, which fills the 28-column
        // field exactly.
        std::string name = input.name.size() > 28 ? "..." + input.name.substr(input.name.size() - 25) : input.name;
        printf("%-28s %10zu %6.3f %10.1f %10.1f %10.1f %8.2f %8.2f\n", name.c_str(), input.data.size(),
               static_cast<double>(compressed.size()) / static_cast<double>(input.data.size()), speed[0], speed[1],
               speed[2], speed[0] / speed[1], speed[0] / speed[2]);
    }
    libdeflate_free_decompressor(decompressor);
    EndCrcTable();

    printf("outputs identical: %s\n", allSame ? "yes" : "NO");
    printf("decoder peak heap: %zu bytes (%.1f KiB)\n", peakHeap, static_cast<double>(peakHeap) / 1024);
    double n = static_cast<double>(inputs.size());
    printf("geomean speed vs zlib: %.2f  vs libdeflate: %.2f\n", std::exp(logZlib / n), std::exp(logLibdeflate / n));
    return allSame ? 0 : 1;
}
