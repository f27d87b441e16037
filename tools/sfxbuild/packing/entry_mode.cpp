/*
 * Decides from a file's name and first bytes whether it counts as executable, and packs that
 * answer with the read-only flag into a ZIP entry's external attributes.
 */
#include "sfxbuild/packing/entry_mode.h"

#include "common/zip/zip_format.h"

namespace sfxtools {

using namespace zip;

namespace {

// The literal is split because "E" is a hex digit and would otherwise be read as part of the \x
// escape.
constexpr std::string_view ExecutableHeads[] = {"MZ", "#!", "\x7F" "ELF"};
constexpr std::string_view ExecutableEndings[] = {".exe", ".com", ".bat", ".cmd", ".sh"};

constexpr uint32_t UnixRegularFile = 0100000, UnixFolder = 0040000;
constexpr uint32_t DosReadOnlyAttribute = 0x01;

// Only `name` is folded, so `ending` must be given in lower case.
bool EndsWithFolded(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    std::string_view tail = name.substr(name.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != ending[i]) return false;
    }
    return true;
}

}  // namespace

bool LooksExecutable(std::string_view name, std::string_view head) {
    for (std::string_view magic : ExecutableHeads)
        if (head.starts_with(magic)) return true;
    for (std::string_view ending : ExecutableEndings)
        if (EndsWithFolded(name, ending)) return true;
    return false;
}

uint32_t FileAttributes(bool executable, bool readOnly) {
    uint32_t mode = UnixRegularFile | (executable ? 0755 : 0644);
    // Clears the write bits for owner, group and others: an executable read-only file goes from
    // 0755 to 0555, giving 0x816D0001 in all.
    if (readOnly) mode &= ~0222u;
    return mode << 16 | (readOnly ? DosReadOnlyAttribute : 0);
}

uint32_t FolderAttributes() { return (UnixFolder | 0755) << 16 | DosFolderAttribute; }

}  // namespace sfxtools
