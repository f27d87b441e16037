// Appends an input archive to the program: byte for byte when the stub can
// read it as it stands, otherwise rewritten into the writer's shape (see
// zip_writer.h) with the compressed data copied, never recompressed.
#pragma once
#include <string>

#include "sfxbuild/archive_review.h"
#include "sfxbuild/program_file.h"

namespace sfxbuild {

// `review` must have been made with Reading::ToBuild and be accepted.
bool AppendArchive(const ZipArchive& archive, const ArchiveReview& review, ByteSpan bytes, ProgramFile& file,
                   std::string* error);

// The extra field without its Info-ZIP Unicode Path sub-field, which would
// describe a name the entry no longer has.
std::string WithoutUnicodePath(const std::string& extra);

}  // namespace sfxbuild
