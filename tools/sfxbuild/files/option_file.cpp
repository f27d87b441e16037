/*
 * Refuses folders, devices, FIFOs and oversized files named by an option, and reads the rest whole
 * into memory. ReadOptionFile runs CheckOptionFile before it opens anything, then counts the bytes
 * as they arrive, so the limit holds for what was read and not just for the size reported earlier.
 */
#include "sfxbuild/files/option_file.h"

#include <filesystem>

#include "common/platform/system.h"
#include "common/text/utf8.h"

namespace sfxtools {

namespace fs = std::filesystem;

bool CheckOptionFile(const std::string& option, const std::string& path, uint64_t limit, std::string* error) {
    std::error_code ec;
    fs::file_status status = fs::status(PathOfUtf8(path), ec);
    // A status that could not be determined also counts as not existing here, so the open in
    // ReadOptionFile is what reports it.
    if (!fs::exists(status)) return true;
    if (fs::is_directory(status)) *error = option + " " + path + " is a folder, not a file";
    else if (!fs::is_regular_file(status))
        *error = option + " " + path + " is not a regular file (a device or a FIFO)";
    else if (uint64_t size = fs::file_size(PathOfUtf8(path), ec); !ec && size > limit)
        *error = option + " " + path + " is " + std::to_string(size) + " bytes; it may have at most " +
                 std::to_string(limit);
    else
        return true;
    return false;
}

bool ReadOptionFile(const std::string& option, const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes,
                    std::string* error) {
    bytes->clear();
    if (!CheckOptionFile(option, path, limit, error)) return false;
    platform::FileFacts facts;
    platform::FileHandle file = platform::OpenForReading(PathOfUtf8(path), &facts);
    if (file == platform::NoFile) {
        *error = "cannot read " + path + ": " + platform::LastError();
        return false;
    }
    // Read to the end, but never beyond one byte more than the limit: the
    // file may have grown since the check.
    uint8_t chunk[64 * 1024];
    int64_t n;
    // With InfoFileLimit, 65536 bytes, one full chunk still passes the test, so a further read
    // tells a file that ends there from a longer one.
    while ((n = platform::ReadSome(file, chunk, sizeof chunk)) > 0 && bytes->size() <= limit)
        bytes->insert(bytes->end(), chunk, chunk + n);
    // Taken before CloseFile, which could replace the last error.
    std::string reason = n < 0 ? platform::LastError() : "";
    platform::CloseFile(file);
    if (n < 0) *error = "cannot read " + path + ": " + reason;
    else if (bytes->size() > limit)
        *error = option + " " + path + " is more than " + std::to_string(limit) + " bytes; it may have at most " +
                 std::to_string(limit);
    else
        return true;
    bytes->clear();
    return false;
}

}  // namespace sfxtools
