// Files that options name (--stub, --icon, --info-file): read whole, and
// only when they are regular files of a size such a file can have. A
// folder, a device or a FIFO named by mistake is refused with a message,
// never read without end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sfxtools {

// The most each file option reads: an icon file far beyond any image's room
// (the advice then says what to leave out), an information text of 200
// characters in any of its encodings with room to spare; a stub image is
// exactly StubImageSize bytes.
constexpr uint64_t IconFileLimit = 16 << 20;
constexpr uint64_t InfoFileLimit = 64 << 10;

// Whether the file `option` names may be read: a missing one may (reading
// it says it is missing); a folder, a device, a FIFO, or a file of more than
// `limit` bytes may not. False with `error`.
bool CheckOptionFile(const std::string& option, const std::string& path, uint64_t limit, std::string* error);

// Reads the file `option` names, after the same checks. False with `error`
// (which names the path) when it cannot be read, is no regular file or
// holds more than `limit` bytes.
bool ReadOptionFile(const std::string& option, const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                    std::string* error);

}  // namespace sfxtools
