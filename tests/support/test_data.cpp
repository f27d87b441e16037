/*
 * Generates test input from a seeded mt19937, each generator giving data of a different texture.
 * The text, binary and structured ones append whole pieces until the target is reached and then
 * cut to the exact size, so the last word, record or repeat may be broken off. VariedSamples calls
 * them with fixed seeds and sizes.
 */
#include "test_data.h"

#include <algorithm>
#include <cstring>
#include <random>

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes TextBytes(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the",  "of",   "and",  "archive", "a",    "to",   "in",    "extract", "is",   "that", "for",
        "folder", "it", "with", "as",      "was",  "on",   "file",  "data",    "be",   "at",   "by",
        "window", "this", "had", "not",    "are",  "but",  "from",  "or",      "have", "an",   "they",
        "which", "one",  "you", "were",    "her",  "all",  "she",   "there",   "would"};
    std::mt19937 rng(seed);
    // Index k comes up with chance 0.08 * 0.92^k, so "the" takes 8% of the picks; indexes past the
    // end fall on the last word, "would", which gets about 3% in all.
    std::geometric_distribution<int> pick(0.08);
    Bytes out;
    out.reserve(size + 16);
    int column = 0;
    while (out.size() < size) {
        const char* w = words[std::min<int>(pick(rng), sizeof words / sizeof *words - 1)];
        size_t n = strlen(w);
        out.insert(out.end(), w, w + n);
        column += static_cast<int>(n) + 1;
        // The count includes one separator per word, so a line ends at the first word that takes
        // it past 70; about one line in four ends with a full stop.
        if (column > 70) {
            out.push_back(rng() % 4 ? '\n' : '.');
            if (out.back() == '.') out.push_back('\n');
            column = 0;
        } else {
            out.push_back(rng() % 13 ? ' ' : ',');
        }
    }
    out.resize(size);
    return out;
}

Bytes BinaryBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 64);
    uint32_t offset = 0x1000;
    while (out.size() < size) {
        switch (rng() % 4) {
            case 0:  // a record: tag, small fields, a growing offset
                out.push_back(static_cast<uint8_t>(rng() % 8));
                out.push_back(static_cast<uint8_t>(rng() % 3));
                for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(offset >> (8 * i)));
                offset += rng() % 64;
                break;
            case 1:  // a repeat of something seen not long ago
                if (out.size() > 1024) {
                    // More than 1024 bytes exist, so the subtraction cannot wrap. The source lies
                    // 1 to 1024 bytes back and may run into bytes just added: 1 back with length 4
                    // repeats the last byte four times.
                    size_t from = out.size() - 1 - rng() % 1024;
                    size_t len = 4 + rng() % 28;
                    for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                }
                break;
            case 2:  // noise
                for (int i = 0, n = 1 + rng() % 6; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            default:  // zero padding
                out.insert(out.end(), rng() % 12, 0);
        }
    }
    out.resize(size);
    return out;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

Bytes StructuredBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        if (out.size() > 300 && rng() % 3) {
            // The distance never reaches before the first byte. Its cap is 64 about half the time
            // and otherwise 40000, which lies beyond Deflate's 32768-byte window.
            size_t distance = 1 + rng() % std::min<size_t>(out.size(), rng() % 2 ? 40000 : 64);
            size_t length = 3 + rng() % 300;
            for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(static_cast<uint8_t>(rng() % 7 * 37));
        }
    }
    out.resize(size);
    return out;
}

// Several sizes sit at or beside 32768 and 65536, where a 32 KiB window wraps and the 65535-byte
// limit of a stored block is passed.
std::vector<Sample> VariedSamples() {
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"text 1000", TextBytes(1000, 1)},
        {"text 200000", TextBytes(200000, 2)},
        {"random 32768", RandomBytes(32768, 3)},
        {"random 70000", RandomBytes(70000, 4)},
        {"run 100000", Bytes(100000, 0x61)},
        {"structured 32767", StructuredBytes(32767, 5)},
        {"structured 32769", StructuredBytes(32769, 6)},
        {"structured 65535", StructuredBytes(65535, 7)},
        {"structured 65536", StructuredBytes(65536, 8)},
        {"text 98304", TextBytes(98304, 9)},
        {"structured 150000", StructuredBytes(150000, 10)},
        {"binary 100000", BinaryBytes(100000, 11)},
    };
}
