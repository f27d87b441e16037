// InflateEntry against zlib: every stream zlib's compressor makes, at every
// level and strategy, decodes to exactly zlib's input with zlib's CRC-32.
#include <zlib.h>

#include "deflate_streams.h"

class InflateOracleTest : public InflateTest {
protected:
    void ExpectRoundTrip(const Bytes& data, const Bytes& compressed, const std::string& what) {
        SCOPED_TRACE(what);
        InflateRun run = Inflate(compressed);
        ASSERT_EQ(run.output.size(), data.size());
        EXPECT_TRUE(run.output == data);
        EXPECT_EQ(run.crc, Crc32Of(data));
        EXPECT_EQ(run.compressedLeft, 0);
        EXPECT_EQ(run.position, compressed.size());
        // Input is asked for in chunks of 32768 bytes and the rest.
        std::vector<uint32_t> chunks;
        for (size_t left = compressed.size(); left > 0; left -= std::min<size_t>(left, 32768))
            chunks.push_back(static_cast<uint32_t>(std::min<size_t>(left, 32768)));
        EXPECT_EQ(run.reads, chunks);
        // Output goes out in whole windows and one shorter piece at the end.
        for (size_t i = 0; i + 1 < run.writes.size(); ++i) EXPECT_EQ(run.writes[i], 32768u);
        if (!run.writes.empty()) EXPECT_GT(run.writes.back(), 0u);
        EXPECT_EQ(run.writes.size(), (data.size() + 32767) / 32768);
    }
};

TEST_F(InflateOracleTest, EveryLevelAndStrategy) {
    const struct {
        int strategy;
        const char* name;
    } strategies[] = {{Z_DEFAULT_STRATEGY, "default"}, {Z_FILTERED, "filtered"}, {Z_HUFFMAN_ONLY, "huffman"},
                      {Z_RLE, "rle"},                  {Z_FIXED, "fixed"}};
    for (const Sample& sample : VariedSamples())
        for (int level = 0; level <= 9; ++level)
            for (const auto& strategy : strategies) {
                Bytes compressed = RawDeflate(sample.data, level, strategy.strategy);
                ExpectRoundTrip(sample.data, compressed,
                                sample.name + " level " + std::to_string(level) + " " + strategy.name);
            }
}

TEST_F(InflateOracleTest, SmallWindowsAndMemoryLevels) {
    Bytes data = TextBytes(120000, 11);
    Bytes mixed = RandomBytes(5000, 12);
    data.insert(data.end(), mixed.begin(), mixed.end());
    for (int windowBits : {9, 10, 12, 15})
        for (int memLevel : {1, 5, 9}) {
            Bytes compressed = RawDeflate(data, 9, Z_DEFAULT_STRATEGY, windowBits, memLevel);
            ExpectRoundTrip(data, compressed,
                            "window " + std::to_string(windowBits) + " memLevel " + std::to_string(memLevel));
        }
}

// The byte-at-a-time decoder alone gives the same results: it is the model
// the fast loops must match.
TEST_F(InflateOracleTest, ByteAtATimeDecoderAgrees) {
    for (const Sample& sample : VariedSamples())
        for (int level : {0, 1, 6, 9}) {
            Bytes compressed = RawDeflate(sample.data, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
            fakewin::DecodeByteByByte(true);
            ExpectRoundTrip(sample.data, compressed, sample.name + " slow, level " + std::to_string(level));
            fakewin::DecodeByteByByte(false);
        }
}

// Short reads from the archive: every refill asks again for what is left.
TEST_F(InflateOracleTest, ShortReadsAreUsedAsFarAsTheyGo) {
    Bytes data = TextBytes(300000, 13);
    Bytes compressed = RawDeflate(data, 6);
    fakewin::InjectFault({fakewin::Fault::ShortRead, "entry.bin", 0, -1, 1000});
    InflateRun run = Inflate(compressed);
    EXPECT_TRUE(run.output == data);
    EXPECT_EQ(run.crc, Crc32Of(data));
    ASSERT_FALSE(run.reads.empty());
    uint32_t left = static_cast<uint32_t>(compressed.size());
    for (uint32_t asked : run.reads) {
        EXPECT_EQ(asked, std::min(left, 32768u));
        left -= std::min(left, 1000u);
    }
}
