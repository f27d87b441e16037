// Hand-made Deflate streams for what zlib never emits: odd block shapes,
// window edges, damaged codes and the places decoding resumes after them,
// truncated and over-long data. Every stream is decoded twice, by the fast
// loops and byte at a time, and both runs must agree in every observable.
#include <zlib.h>

#include "deflate_streams.h"
#include "inflate/block_decoder.h"

namespace {

// Lengths for a dynamic header: symbol -> length, the rest 0.
std::vector<int> Lengths(size_t n, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> l(n, 0);
    for (auto [symbol, length] : set) l.at(symbol) = length;
    return l;
}

// A dynamic header with a code-length code of the caller's choice; the code
// lengths themselves are written by the caller through `cl`.
BitWriter& RawDynamicHeader(BitWriter& w, int final, int nl, int nd, const std::vector<int>& clLengths, int nb) {
    w.Header(final, 2).Bits(nl - 257, 5).Bits(nd - 1, 5).Bits(nb - 4, 4);
    for (int i = 0; i < nb; ++i) w.Bits(clLengths.at(CodeLengthOrder[i]), 3);
    return w;
}

// A complete code-length code for RawDynamicHeader streams: 0..15 with 5
// bits, 16 and 17 with 3, 18 with 2 (16/32 + 2/8 + 1/4 = 1).
std::vector<int> SimpleClLengths() {
    std::vector<int> cl(19, 5);
    cl[16] = 3;
    cl[17] = 3;
    cl[18] = 2;
    return cl;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

class InflateStreamsTest : public InflateTest {
protected:
    // Decodes with the fast loops and byte at a time; both must agree.
    InflateRun Decode(const Bytes& stream, int32_t compressedSize = -1) {
        fakewin::DecodeByteByByte(true);
        InflateRun slow = Inflate(stream, compressedSize);
        fakewin::DecodeByteByByte(false);
        InflateRun fast = Inflate(stream, compressedSize);
        EXPECT_TRUE(fast.output == slow.output) << "fast " << fast.output.size() << " slow " << slow.output.size();
        EXPECT_EQ(fast.crc, slow.crc);
        EXPECT_EQ(fast.compressedLeft, slow.compressedLeft);
        EXPECT_EQ(fast.position, slow.position);
        EXPECT_EQ(fast.reads, slow.reads);
        EXPECT_EQ(fast.writes, slow.writes);
        EXPECT_EQ(fast.crc, Crc32Of(fast.output));
        EXPECT_EQ(fast.damaged, slow.damaged);
        return fast;
    }
};

TEST_F(InflateStreamsTest, EndOfBlockAloneWritesNothing) {
    InflateRun run = Decode(BitWriter().Header(1, 1).FixedEnd().Done());
    EXPECT_TRUE(run.output.empty());
    EXPECT_TRUE(run.writes.empty());
    EXPECT_EQ(run.crc, 0u);  // RunningCrc kept its preset
}

TEST_F(InflateStreamsTest, ReservedBlockType) {
    // BFINAL 0: the next three bits are the next block header.
    InflateRun goOn = Decode(BitWriter().Header(0, 3).Header(1, 1).FixedLiteral('A').FixedEnd().Done());
    EXPECT_EQ(goOn.output, Text("A"));
    // BFINAL 1 ends the entry; the window is flushed.
    InflateRun end = Decode(BitWriter().Header(0, 1).FixedLiteral('B').FixedEnd().Header(1, 3).Done());
    EXPECT_EQ(end.output, Text("B"));
}

TEST_F(InflateStreamsTest, StoredBlocks) {
    // LEN 0 writes nothing and goes on with the next header.
    EXPECT_EQ(Decode(BitWriter().Stored(0, {}).Stored(1, Text("xy")).Done()).output, Text("xy"));
    // A stored block after a fixed block starts with bytes already in the bit
    // buffer (the fixed block's look-ahead).
    Bytes data = RandomBytes(300, 1);
    InflateRun run = Decode(BitWriter().Header(0, 1).FixedLiteral('q').FixedEnd().Stored(1, data).Done());
    EXPECT_EQ(run.output, Concat({Text("q"), data}));
}

TEST_F(InflateStreamsTest, StoredBlockAcrossTwoWindowEnds) {
    BitWriter w;
    w.Header(0, 1);
    for (int i = 0; i < 40; ++i) w.FixedLiteral(static_cast<uint8_t>('a' + i % 26));
    w.FixedEnd();
    Bytes big = RandomBytes(65535, 2);
    InflateRun run = Decode(w.Stored(1, big).Done());
    ASSERT_EQ(run.output.size(), 40u + 65535u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), run.output.begin() + 40));
    EXPECT_EQ(run.writes, (std::vector<uint32_t>{32768, 32768, 39}));
}

TEST_F(InflateStreamsTest, OutputOfWholeWindowsNeedsNoLastWrite) {
    Bytes data = RandomBytes(65536, 3);
    InflateRun run = Decode(BitWriter().Stored(0, Bytes(data.begin(), data.begin() + 32768))
                                .Stored(1, Bytes(data.begin() + 32768, data.end()))
                                .Done());
    EXPECT_TRUE(run.output == data);
    EXPECT_EQ(run.writes, (std::vector<uint32_t>{32768, 32768}));
}

TEST_F(InflateStreamsTest, BackReferences) {
    Bytes first = RandomBytes(32768, 4);
    struct Case {
        const char* why;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"distance 1, length 258 (symbol 285): a run of the last byte",
         BitWriter().Header(1, 1).FixedLiteral('x').FixedMatch(258, 1).FixedEnd().Done(), Bytes(259, 'x')},
        {"distance 32768 reaches the byte written 32768 bytes before, across the window end",
         BitWriter().Stored(0, first).Header(1, 1).FixedMatch(258, 32768).FixedMatch(100, 32768).FixedEnd().Done(),
         Concat({first, Bytes(first.begin(), first.begin() + 358)})},
        {"overlapping copy, distance 3",
         BitWriter().Header(1, 1).FixedLiteral('a').FixedLiteral('b').FixedLiteral('c').FixedMatch(10, 3).FixedEnd().Done(),
         Text("abcabcabcabca")},
        {"a source that reaches the end of the window before the destination goes on at its start",
         BitWriter().Stored(0, first).Stored(0, Text("0123456789")).Header(1, 1).FixedMatch(30, 32768 - 5).FixedEnd().Done(),
         Concat({first, Text("0123456789"), Bytes(first.begin() + 15, first.begin() + 32768),
                 Bytes(first.begin() + 15, first.begin() + 15)})},
    };
    // The last case: destination at 10 of the second window, source at
    // 10 - 32763 + 32768 = 15 of the first: 30 bytes first[15..45).
    cases[3].expected = Concat({first, Text("0123456789"), Bytes(first.begin() + 15, first.begin() + 45)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        InflateRun run = Decode(c.stream);
        EXPECT_TRUE(run.output == c.expected);
    }
}

namespace {

// zlib's word on a stream: Z_STREAM_END, Z_DATA_ERROR (what RFC 1951 calls
// invalid), or Z_BUF_ERROR (the data ends first).
int ZlibVerdict(const Bytes& stream) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    Bytes out(1 << 20);
    int result;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    } while (result == Z_OK);
    inflateEnd(&z);
    return result;
}

}  // namespace

// What RFC 1951 calls invalid marks the entry damaged, as zlib rejects it:
// the entry then fails whatever its CRC says. A stream that merely ends too
// soon is no damage (the CRC and size judge what it gave).
TEST_F(InflateStreamsTest, DamageIsWhatZlibRejects) {
    Bytes literals;
    for (int i = 0; i < 40; ++i) literals.push_back(static_cast<uint8_t>('a' + i % 26));
    auto withLiterals = [&](BitWriter w) {
        for (uint8_t b : literals) w.FixedLiteral(b);
        return w;
    };
    const struct {
        const char* why;
        Bytes stream;
        bool damaged;
        std::optional<Bytes> output;  // none: what the decoder makes after an invalid code is its own
    } cases[] = {
        {"NLEN the complement of LEN", BitWriter().Stored(1, Text("abc")).Done(), false, Text("abc")},
        {"NLEN not the complement of LEN: nothing of the block", BitWriter().Stored(1, Text("abc"), 0x1234).Done(),
         true, Bytes{}},
        {"NLEN wrong after a good block", BitWriter().Stored(0, Text("xy")).Stored(1, Text("abc"), 0).Done(), true,
         Text("xy")},
        {"distance to the first byte", BitWriter().Header(1, 1).FixedLiteral('a').FixedMatch(5, 1).FixedEnd().Done(),
         false, Text("aaaaaa")},
        {"distance before the first byte: the entry stops there",
         BitWriter().Header(1, 1).FixedLiteral('a').FixedMatch(5, 3).FixedEnd().Done(), true, Text("a")},
        {"distance before the first byte, in the fast loop",
         withLiterals(withLiterals(BitWriter().Header(1, 1)).FixedMatch(10, 41)).FixedEnd().Done(), true, literals},
        {"invalid length symbol 286", BitWriter().Header(1, 1).FixedLiteral('q').FixedSymbol(286).FixedEnd().Done(),
         true, std::nullopt},
        {"reserved block type within the data", BitWriter().Stored(0, Text("ok")).Header(1, 3).Bits(0, 8).Done(), true,
         Text("ok")},
        {"cut inside a stored block", Bytes{0x01, 0x05}, false, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        InflateRun run = Decode(c.stream);
        EXPECT_EQ(run.damaged, c.damaged);
        if (c.output) EXPECT_EQ(run.output, *c.output);
        int zlib = c.damaged ? Z_DATA_ERROR : c.output && c.output->empty() ? Z_BUF_ERROR : Z_STREAM_END;
        EXPECT_EQ(ZlibVerdict(c.stream), zlib);
    }
}

TEST_F(InflateStreamsTest, CopyThatFillsTheWindowGoesOnAtItsStart) {
    // 32767 stored bytes, then a run of 258 across the window end.
    Bytes data = RandomBytes(32767, 5);
    InflateRun run = Decode(BitWriter().Stored(0, data).Header(1, 1).FixedMatch(258, 1).FixedEnd().Done());
    Bytes expected = Concat({data, Bytes(258, data.back())});
    EXPECT_TRUE(run.output == expected);
    EXPECT_EQ(run.writes, (std::vector<uint32_t>{32768, 257}));
}

TEST_F(InflateStreamsTest, FixedDynamicFixed) {
    auto lit = Lengths(257, {{'d', 1}, {'e', 2}, {256, 2}});
    auto dist = Lengths(1, {{0, 1}});
    Canonical l(lit), d(dist);
    BitWriter w;
    w.Header(0, 1).FixedLiteral('a').FixedMatch(3, 1).FixedEnd();
    w.DynamicHeader(0, lit, dist).Symbol(l, 'd').Symbol(l, 'e').Symbol(l, 256);
    w.Header(1, 1).FixedLiteral('f').FixedEnd();
    EXPECT_EQ(Decode(w.Done()).output, Text("aaaadef"));
}

TEST_F(InflateStreamsTest, DynamicBlockEdgeCases) {
    // HLIT 31 and HDIST 31: 288 and 32 lengths are accepted.
    auto lit288 = Lengths(288, {{'a', 2}, {256, 2}, {257, 2}, {286, 2}});
    auto dist32 = Lengths(32, {{0, 2}, {31, 2}, {1, 2}, {30, 2}});
    Canonical l288(lit288), d32(dist32);
    EXPECT_EQ(Decode(BitWriter()
                         .DynamicHeader(1, lit288, dist32)
                         .Symbol(l288, 'a')
                         .Symbol(l288, 257)
                         .Symbol(d32, 0)
                         .Symbol(l288, 256)
                         .Done())
                  .output,
              Text("aaaa"));

    // A distance code of one symbol of length 1.
    auto lit = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
    auto one = Lengths(1, {{0, 1}});
    Canonical l(lit), d(one);
    EXPECT_EQ(
        Decode(BitWriter().DynamicHeader(1, lit, one).Symbol(l, 'a').Length(l, 3).Distance(d, 1).Symbol(l, 256).Done())
            .output,
        Text("aaaa"));

    // Literals only, every distance length 0.
    auto literals = Lengths(257, {{'k', 1}, {256, 1}});
    Canonical lk(literals);
    EXPECT_EQ(Decode(BitWriter()
                         .DynamicHeader(1, literals, Lengths(1, {}))
                         .Symbol(lk, 'k')
                         .Symbol(lk, 'k')
                         .Symbol(lk, 256)
                         .Done())
                  .output,
              Text("kk"));

    // Code-length symbol 16 at the start repeats length 0.
    auto cl = SimpleClLengths();
    Canonical c(cl);
    BitWriter w;
    RawDynamicHeader(w, 1, 257, 1, cl, 19);
    w.Symbol(c, 16).Bits(3, 2);                 // 6 zeros: symbols 0..5
    w.Symbol(c, 1);                             // symbol 6 ('\x06') length 1
    w.Symbol(c, 18).Bits(127, 7);               // 138 zeros: 7..144
    w.Symbol(c, 18).Bits(100, 7);               // 111 zeros: 145..255
    w.Symbol(c, 1);                             // 256 length 1
    w.Symbol(c, 0);                             // the one distance length
    Canonical lc(Lengths(257, {{6, 1}, {256, 1}}));
    w.Symbol(lc, 6).Symbol(lc, 256);
    EXPECT_EQ(Decode(w.Done()).output, Bytes{6});
}

// Where decoding resumes after each kind of error, and what the output holds.
TEST_F(InflateStreamsTest, ErrorsBeforeTheCodesResumeAfterTheBlockHeader) {
    // The failing dynamic block starts on a byte boundary: its 3 header bits
    // and 5 HLIT bits fill the first byte, and HLIT = 1 puts the bits 1,0,0,0,0
    // there, which read again as a header give BFINAL 1, BTYPE 0. HDIST, HCLEN
    // and 5 code-length lengths fill three more bytes exactly; the stored
    // block that resumes decoding takes its LEN from the bytes after them.
    auto stream = [](std::vector<int> cl, std::initializer_list<int> tail) {
        BitWriter w;
        w.Stored(0, Text("AB"));
        w.Header(0, 2).Bits(1, 5).Bits(0, 5).Bits(5 - 4, 4);
        for (int i = 0; i < 5; ++i) w.Bits(cl[CodeLengthOrder[i]], 3);
        for (int bit : tail) w.Bits(bit, 1);
        EXPECT_EQ(w.BitLength() % 8, 0u);
        w.Raw({2, 0, 0xFD, 0xFF, 'O', 'K'});
        return w.Done();
    };
    std::vector<int> incomplete(19, 0);
    incomplete[16] = 2;  // one symbol of length 2
    EXPECT_EQ(Decode(stream(incomplete, {})).output, Text("ABOK"));
    std::vector<int> none(19, 0);  // no symbol at all
    EXPECT_EQ(Decode(stream(none, {})).output, Text("ABOK"));
}

TEST_F(InflateStreamsTest, RepeatPastTheEndOfTheLengthsAbandonsTheBlock) {
    auto cl = SimpleClLengths();
    Canonical c(cl);
    BitWriter w;
    w.Stored(0, Text("AB"));
    // HLIT 1 again, so the resumed header is BFINAL 1, BTYPE 0.
    w.Header(0, 2).Bits(1, 5).Bits(0, 5).Bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i) w.Bits(cl[CodeLengthOrder[i]], 3);
    // 258 + 1 lengths: 138 + 118 zeros, then 6 zeros where only 3 remain.
    w.Symbol(c, 18).Bits(127, 7).Symbol(c, 18).Bits(107, 7).Symbol(c, 17).Bits(3, 3);
    w.Align();
    Bytes stream = w.Done();
    // Bytes after the lengths' last one: the resumed stored block.
    Bytes tail = {3, 0, 0xFC, 0xFF, 'x', 'y', 'z'};
    stream.insert(stream.end(), tail.begin(), tail.end());
    EXPECT_EQ(Decode(stream).output, Text("ABxyz"));
}

TEST_F(InflateStreamsTest, RejectedCodesResumeAfterTheCodeLengths) {
    // The next block header follows the code lengths directly.
    auto dist = Lengths(1, {{0, 1}});
    struct Case {
        const char* why;
        std::vector<int> lit, dist;
    } cases[] = {
        {"incomplete literal/length code", Lengths(257, {{'a', 2}, {256, 1}}), dist},
        {"literal/length code without symbols", Lengths(257, {}), dist},
        {"over-subscribed distance code", Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), Lengths(3, {{0, 1}, {1, 1}, {2, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BitWriter w;
        w.Stored(0, Text("AB")).DynamicHeader(0, c.lit, c.dist).Header(1, 1).FixedLiteral('Z').FixedEnd();
        EXPECT_EQ(Decode(w.Done()).output, Text("ABZ"));
    }
}

TEST_F(InflateStreamsTest, InvalidCodesInTheData) {
    // Fixed blocks: the block's first code, literal 0xFF (111111111), puts the
    // bits 1,1,1,1,1 after the header; read again they are BFINAL 1, BTYPE 3.
    struct FixedCase {
        const char* why;
        int symbol, distanceCode;
    } fixedCases[] = {
        {"fixed length symbol 286", 286, -1},
        {"fixed length symbol 287", 287, -1},
        {"fixed distance symbol 30", 257, 30},
        {"fixed distance symbol 31", 257, 31},
    };
    for (const FixedCase& c : fixedCases) {
        SCOPED_TRACE(c.why);
        BitWriter w;
        w.Stored(0, Text("AB")).Header(0, 1).FixedLiteral(0xFF).FixedLiteral('c').FixedSymbol(c.symbol);
        if (c.distanceCode >= 0) w.Code(static_cast<uint32_t>(c.distanceCode), 5);
        w.FixedEnd();
        EXPECT_EQ(Decode(w.Done()).output, Text("AB"));
    }

    // Dynamic blocks: a fixed block of 0xFF literals first puts the end of the
    // code lengths on a byte boundary, so nothing is saved in the bit buffer;
    // the failing code is in the next byte, and the byte after it holds the
    // next block.
    auto lit = Lengths(258, {{'a', 1}, {256, 2}, {257, 2}});
    Canonical l(lit);
    struct DynamicCase {
        const char* why;
        std::vector<int> dist;
        uint32_t distanceCode;
    } dynamicCases[] = {
        {"pattern without a symbol in an incomplete distance code", Lengths(2, {{0, 2}, {1, 2}}), 3},
        {"length in a block without distance codes", Lengths(1, {}), 0},
    };
    for (const DynamicCase& c : dynamicCases) {
        SCOPED_TRACE(c.why);
        size_t header = 3 + 5 + 5 + 4 + 19 * 3 + 4 * (lit.size() + c.dist.size());
        int fillers = static_cast<int>((64 - (header % 8) - 2) % 8);
        BitWriter w;
        w.Header(0, 1);
        for (int i = 0; i < fillers; ++i) w.FixedLiteral(0xFF);
        w.FixedEnd().DynamicHeader(0, lit, c.dist);
        ASSERT_EQ(w.BitLength() % 8, 0u);
        w.Symbol(l, 'a').Symbol(l, 257).Code(c.distanceCode, 2).Align();
        w.Header(1, 1).FixedLiteral('Z').FixedEnd();
        EXPECT_EQ(Decode(w.Done()).output, Concat({Bytes(static_cast<size_t>(fillers), 0xFF), Text("Z")}));
    }
}

// An invalid code: the window falls back to the start of the block's codes,
// pieces flushed meanwhile stay written, the ring keeps what the failed block
// wrote, and the next header is read from the bits saved at the block's
// start, followed by the bytes after the last one the failed block fetched.
TEST_F(InflateStreamsTest, InvalidCodeResumesAtTheStartOfTheBlockCodes) {
    for (int runs : {2, 130, 260}) {  // no window end crossed, one, two
        SCOPED_TRACE(std::to_string(runs) + " runs of 258");
        BitWriter w;
        w.Stored(0, Text("AB"));
        // The fixed block starts on a byte boundary; 'P' (code 10000000) gives
        // the five bits after its header: BFINAL 1, BTYPE 0 when read again.
        w.Header(0, 1).FixedLiteral('P').FixedLiteral('x');
        for (int i = 0; i < runs; ++i) w.FixedMatch(258, 1);
        int fillers = 0;
        for (; w.BitLength() % 8; ++fillers) w.FixedLiteral(0xFF);  // 9-bit codes, to a byte boundary
        w.FixedSymbol(286);  // 8 bits, a whole byte: the last one fetched
        w.Raw({3, 0, 0xFC, 0xFF, 'E', 'F', 'G'});
        InflateRun run = Decode(w.Done());

        // The same on a plain ring of 32768 bytes.
        Bytes ring(32768, 0), expected;
        size_t pos = 0;
        auto put = [&](uint8_t byte) {
            ring[pos++] = byte;
            if (pos == ring.size()) {
                expected.insert(expected.end(), ring.begin(), ring.end());
                pos = 0;
            }
        };
        for (uint8_t byte : Text("AB")) put(byte);
        size_t saved = pos;
        put('P');
        for (int i = 0; i < 1 + 258 * runs; ++i) put('x');
        for (int i = 0; i < fillers; ++i) put(0xFF);
        pos = saved;
        for (uint8_t byte : Text("EFG")) put(byte);
        expected.insert(expected.end(), ring.begin(), ring.begin() + static_cast<long>(pos));

        EXPECT_TRUE(run.output == expected) << run.output.size() << " vs " << expected.size();
        if (runs == 130) {
            // "AB" "P" "x" and 32764 x's, flushed by the failed block; then the
            // x's it wrote after the window end, before the resumed "EFG".
            EXPECT_TRUE(expected == Concat({Text("ABPx"), Bytes(32764, 'x'), Text("xxEFG")}));
            EXPECT_EQ(run.writes, (std::vector<uint32_t>{32768, 5}));
        }
    }
}

TEST_F(InflateStreamsTest, DataAfterTheFinalBlockIsNotDecoded) {
    Bytes stream = BitWriter().Header(1, 1).FixedLiteral('A').FixedEnd().Done();
    Bytes more = BitWriter().Header(1, 1).FixedLiteral('B').FixedEnd().Done();
    stream.insert(stream.end(), more.begin(), more.end());
    InflateRun run = Decode(stream);
    EXPECT_EQ(run.output, Text("A"));
    // Input is read in chunks: the whole entry was asked for at once.
    EXPECT_EQ(run.reads, (std::vector<uint32_t>{static_cast<uint32_t>(stream.size())}));
    // Only the bytes handed to the bit input are counted off.
    EXPECT_EQ(run.compressedLeft, static_cast<int32_t>(more.size()));
}

TEST_F(InflateStreamsTest, EmptyEntryReadsNothing) {
    InflateRun run = Decode({}, 0);
    EXPECT_TRUE(run.output.empty());
    EXPECT_TRUE(run.reads.empty());
    EXPECT_EQ(run.compressedLeft, 0);
}

TEST_F(InflateStreamsTest, DataCutInsideABlockHeader) {
    // The stored block is not final; the next header is read past the end.
    Bytes stream = BitWriter().Stored(0, Text("AB")).Done();
    InflateRun run = Decode(stream, static_cast<int32_t>(stream.size()));
    EXPECT_EQ(run.output, Text("AB"));
    EXPECT_EQ(run.compressedLeft, 0);
    // The archive file itself ends early: the read that brings nothing leaves -1.
    InflateRun shortFile = Decode(stream, static_cast<int32_t>(stream.size()) + 100);
    EXPECT_EQ(shortFile.output, Text("AB"));
    EXPECT_EQ(shortFile.compressedLeft, -1);
}

// A truncated Huffman block ends the entry with the output of the codes that
// lie wholly within the data: zlib's output for the same bytes.
TEST_F(InflateStreamsTest, TruncatedHuffmanBlocksKeepTheBytesThatExist) {
    Bytes data = TextBytes(50000, 7);
    for (int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
        Bytes compressed = RawDeflate(data, 6, strategy);
        for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{10}, compressed.size() / 3, compressed.size() / 2,
                           compressed.size() - 2, compressed.size() - 1}) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + " cut at " + std::to_string(cut));
            Bytes truncated(compressed.begin(), compressed.begin() + static_cast<long>(cut));
            // zlib's output for the same bytes, as far as it gets.
            z_stream z{};
            inflateInit2(&z, -15);
            Bytes expected(data.size() + 1000);
            z.next_in = truncated.data();
            z.avail_in = static_cast<uInt>(truncated.size());
            z.next_out = expected.data();
            z.avail_out = static_cast<uInt>(expected.size());
            inflate(&z, Z_SYNC_FLUSH);
            expected.resize(z.total_out);
            inflateEnd(&z);

            InflateRun run = Decode(truncated);
            EXPECT_TRUE(run.output == expected) << run.output.size() << " vs " << expected.size();
            EXPECT_EQ(run.compressedLeft, 0);
        }
    }
}

// A stored block cut off: the bytes that exist and nothing more; no byte of
// the 1-bits that stand in past the end is written.
TEST_F(InflateStreamsTest, TruncatedStoredBlockKeepsTheBytesThatExist) {
    Bytes data = RandomBytes(1000, 8);
    Bytes stream = BitWriter().Stored(1, data).Done();
    for (int32_t cut : {0, 2, 5, 600, 999}) {
        InflateRun run = Decode(stream, static_cast<int32_t>(stream.size()) - 1000 + cut);
        Bytes expected(data.begin(), data.begin() + cut);
        EXPECT_TRUE(run.output == expected) << "cut after " << cut << " data bytes";
    }
}
