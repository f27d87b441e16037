/*
 * Moves whole files between memory and disk and turns a folder into a sorted list by which two
 * trees can be compared. ReadTree builds on ReadFolderTree, which gets file contents through
 * ReadHostFile. Reads report no error: a file that cannot be opened gives the same empty bytes as
 * an empty one.
 */
#include "host_files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "zlib_oracle.h"

Bytes ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadHostText(const fs::path& path) {
    Bytes bytes = ReadHostFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteHostFile(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteHostFile(const fs::path& path, const std::string& text) { WriteHostFile(path, BytesOf(text)); }

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the six X in place, so the pattern must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/sfxtest.XXXXXX";
    if (!mkdtemp(pattern)) abort();  // nothing can run without it
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error_code, remove_all reports a failure here rather than throwing out of a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void PrintTo(const TreeFile& file, std::ostream* out) {
    *out << '"' << file.name << "\" (" << file.data.size() << " bytes, crc " << std::hex << Crc32Of(file.data)
         << std::dec << ")";
}

Tree ReadFolderTree(const fs::path& root) {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(item.path(), root).generic_string();
        if (item.is_directory())
            tree.push_back({name + "/", {}});
        else
            tree.push_back({name, ReadHostFile(item.path())});
    }
    // Directory iteration has no fixed order; sorting makes two equal trees compare equal.
    std::sort(tree.begin(), tree.end(), [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
    return tree;
}

std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const TreeFile& f : ReadFolderTree(root))
        if (f.name.back() != '/') files[f.name] = std::string(f.data.begin(), f.data.end());
    return files;
}
