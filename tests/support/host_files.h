// Host files for tests, benchmarks and the fuzz target: whole-file reads and
// writes, scratch folders, and folder trees read back for comparison.
#pragma once
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "test_data.h"

namespace fs = std::filesystem;

Bytes ReadHostFile(const fs::path& path);
std::string ReadHostText(const fs::path& path);
// Writes the whole file, making its folder first.
void WriteHostFile(const fs::path& path, const Bytes& bytes);
void WriteHostFile(const fs::path& path, const std::string& text);

// A fresh folder under /tmp, removed with everything in it when this goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// One file of a tree; a name ending in '/' is a folder.
struct TreeFile {
    std::string name;  // '/'-separated, relative
    Bytes data;
};
using Tree = std::vector<TreeFile>;
inline bool operator==(const TreeFile& a, const TreeFile& b) { return a.name == b.name && a.data == b.data; }
// Failure messages show a file as its name, size and CRC, not its bytes.
void PrintTo(const TreeFile& file, std::ostream* out);

// Everything below `root`, sorted by name: names relative to it,
// '/'-separated, folders with a trailing '/'.
Tree ReadFolderTree(const fs::path& root);
// The files of ReadFolderTree (no folders), by name, with their contents.
std::map<std::string, std::string> ReadTree(const fs::path& root);
