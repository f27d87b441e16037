// The external attributes of the entries made from a folder. Windows has no
// execute bit, so the mode comes from what a file is (its first bytes and
// its name), never from the host's permission bits: the Linux and the
// Windows tool then write the same bytes for the same tree.
#pragma once
#include <cstdint>
#include <string_view>

namespace sfxtools {

// Bytes of a file's beginning that the rule looks at.
constexpr size_t ExecutableHeadSize = 4;

// A program or a script: it begins with "MZ" (a Windows program), "#!" (a
// script) or an ELF header, or its name ends in .exe, .com, .bat, .cmd or
// .sh (ASCII letter case aside).
bool LooksExecutable(std::string_view name, std::string_view head);

// A file: MS-DOS attributes in the low half (read-only), the Unix regular
// file with 0644 or 0755 in the high half, less the write bits when read-only.
uint32_t FileAttributes(bool executable, bool readOnly);
// A folder: the MS-DOS folder attribute and a Unix folder with 0755.
uint32_t FolderAttributes();

}  // namespace sfxtools
