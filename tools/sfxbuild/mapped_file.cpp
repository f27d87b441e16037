/*
 * Holds one mapping at a time: opening another file or destroying the object first releases the
 * current one.
 */
#include "sfxbuild/mapped_file.h"

#include "sfxbuild/utf8.h"

namespace sfxbuild {

MappedFile::~MappedFile() { Close(); }

void MappedFile::Close() { platform::Unmap(&mapping_); }

bool MappedFile::Open(const std::string& path, std::string* error) {
    platform::Unmap(&mapping_);
    return platform::MapFile(PathOfUtf8(path), &mapping_, error);
}

}  // namespace sfxbuild
