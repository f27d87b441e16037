// Deterministic data for tests, benchmarks and the fuzz target: the same
// (size, seed) gives the same bytes on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text);
std::string TextOf(const Bytes& bytes);

// Words in lines of about 70 columns, with the skewed word frequencies of
// prose: compresses well, with many short matches.
Bytes TextBytes(size_t size, uint32_t seed);
// Bytes with the texture of program code: records of small integers, offsets
// that grow, repeats of recent sequences, bits of noise, zero padding.
Bytes BinaryBytes(size_t size, uint32_t seed);
// Incompressible bytes.
Bytes RandomBytes(size_t size, uint32_t seed);
// A small alphabet with repeats at every distance: long matches, short
// distances and far ones.
Bytes StructuredBytes(size_t size, uint32_t seed);

// Named byte strings of many kinds and sizes, for decoder round trips.
struct Sample {
    std::string name;
    Bytes data;
};
std::vector<Sample> VariedSamples();
