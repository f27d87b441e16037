// Fuzz target: arbitrary bytes as one entry's compressed data. InflateEntry
// must end without a sanitizer report or a leak, within bounded output and
// reads; the fast loops and the byte-at-a-time decoder must agree in every
// observable; and where zlib accepts the stream, the output must be zlib's.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <vector>

#include "archive/archive_input.h"
#include "host_files.h"
#include "inflate/inflate.h"
#include "platform/linux/fake.h"
#include "stub_state.h"
#include "zlib_oracle.h"

namespace {

// Drive C:, removed at exit.
const ScratchDir& Root() {
    static ScratchDir root;
    return root;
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
    fakewin::MapDrive('C', Root().path());
    if (shortReads) fakewin::InjectFault({fakewin::Fault::ShortRead, "in.bin", 0, -1, shortReads});
    if (!BeginEntry("c:\\in.bin", "c:\\out.bin", static_cast<int32_t>(size))) abort();
    fakewin::DecodeByteByByte(!fast);
    InflateEntry();
    Run run{{}, 0, CompressedLeft, fakewin::FileCalls()};
    run.crc = EndEntry();
    run.output = ReadHostFile(Root() / "out.bin");
    return run;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "inflate_fuzz: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartCrcTable();
    return 0;
}

// The first byte chooses how the archive is read: bit 7 set means short
// reads of 9 to 1025 bytes; the rest is the compressed data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize == 0) return 0;
    uint32_t shortReads = input[0] & 0x80 ? (input[0] & 0x7F) * 8u + 9 : 0;
    const uint8_t* data = input + 1;
    size_t size = inputSize - 1;
    WriteHostFile(Root() / "in.bin", Bytes(data, data + size));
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
    Check(fast.output.size() == 0 || fast.crc == Crc32Of(fast.output),
          "CRC register differs from the output's CRC");

    Check(fast.output == slow.output, "fast and byte-at-a-time output differ");
    Check(fast.crc == slow.crc, "fast and byte-at-a-time CRC differ");
    Check(fast.left == slow.left, "fast and byte-at-a-time CompressedLeft differ");
    Check(fast.calls.size() == slow.calls.size(), "fast and byte-at-a-time file calls differ");
    for (size_t i = 0; i < fast.calls.size(); ++i)
        Check(fast.calls[i].call == slow.calls[i].call && fast.calls[i].asked == slow.calls[i].asked,
              "fast and byte-at-a-time file calls differ");

    if (auto expected = ZlibInflate(data, size)) Check(fast.output == *expected, "output differs from zlib's");
    return 0;
}
