/*
 * Holds one mapping at a time: Open drops the old one first, so spans from Bytes() end there.
 */
#include "common/files/mapped_file.h"

#include "common/text/utf8.h"

namespace sfxtools {

MappedFile::~MappedFile() { Close(); }

void MappedFile::Close() { platform::Unmap(&mapping_); }

bool MappedFile::Open(const std::string& path, std::string* error) {
    platform::Unmap(&mapping_);
    return platform::MapFile(PathOfUtf8(path), &mapping_, error);
}

}  // namespace sfxtools
