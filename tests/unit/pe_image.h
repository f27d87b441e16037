// A small reader of PE images, enough to check what the stub image is made
// of: header fields, sections, imported DLLs and resources.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PeSection {
    std::string name;
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

struct PeImage {
    std::vector<uint8_t> bytes;
    uint16_t machine = 0;
    uint16_t subsystem = 0;
    bool pe32plus = false;
    std::vector<PeSection> sections;
    std::vector<std::string> importedDlls;       // upper-cased
    std::vector<std::string> importedFunctions;  // by name, from every DLL
    uint32_t resourceRva = 0, resourceSize = 0;

    std::optional<uint32_t> FileOffset(uint32_t rva) const;
    uint32_t U32(size_t offset) const;
    uint16_t U16(size_t offset) const;
};

// Parses `bytes`; empty with `error` set when they are not a PE image.
std::optional<PeImage> ParsePe(std::vector<uint8_t> bytes, std::string* error);
