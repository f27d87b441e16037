// Appends an input archive to the program: its entries byte for byte when
// the stub can read them as they stand, otherwise rewritten into the writer's
// shape (see zip_writer.h) with the compressed data copied, never
// recompressed. Either way the central directory and the end record are
// written anew, their offsets counting from the program's first byte.
#pragma once
#include <string>

#include "sfxbuild/files/program_file.h"
#include "sfxbuild/zip/archive_review.h"

namespace sfxtools {

// `review` must have been made with Reading::ToBuild and be accepted.
bool AppendArchive(const ZipArchive& archive, const ArchiveReview& review, ByteSpan bytes, ProgramFile& file,
                   std::string* error);

// The extra field without its Info-ZIP Unicode Path sub-field, which would
// describe a name the entry no longer has.
std::string WithoutUnicodePath(const std::string& extra);

}  // namespace sfxtools
