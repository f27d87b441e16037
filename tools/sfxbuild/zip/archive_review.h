// Judges a parsed ZIP archive against what the stub does with it: the stub
// walks the local headers forward from the archive's first byte (stub_walk.h),
// extracts methods 0 and 8 only, and writes each name as code page text.
//
// Two readings:
//   AsIs     the archive is appended as it stands (inspecting a built
//            program): everything the stub would mis-handle is a problem.
//   ToBuild  the archive is an input of the build: what a rewrite can mend
//            (sizes in data descriptors, bytes in front of the first header,
//            UTF-8 names) is noted as a fix instead.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text/code_page.h"
#include "common/zip/zip_reader.h"
#include "format/program_layout.h"
#include "sfxbuild/zip/stub_walk.h"

namespace sfxtools {

enum class Reading { AsIs, ToBuild };

struct EntryReview {
    const CentralEntry* entry = nullptr;
    std::string display;   // the name as UTF-8, for people
    std::string stubName;  // the name as the stub will read it (code page bytes)
    std::vector<std::string> problems;  // why the stub cannot extract it
    std::vector<std::string> fixes;     // what the rewrite changes (ToBuild)
    bool utf8Flag = false;  // the written entry carries flag bit 11: its name is UTF-8 beyond ASCII
};

struct ArchiveReview {
    std::vector<EntryReview> entries;    // in the order of their local headers
    std::vector<std::string> problems;   // of the archive as a whole
    std::vector<std::string> fixes;      // of the archive as a whole (ToBuild)
    std::vector<std::string> warnings;
    StubWalk walk;  // the stub's own walk over the archive appended as it is
    int codePage = 0;  // the names' code page in the program (ToBuild)


    bool Accepted() const;     // no problem in the archive or any entry
    bool NeedsRewrite() const;  // some fix is due
    size_t ProblemCount() const;
};

// `bytes` are what `archive` was read from; the program made of the stub
// and these bytes must stay below ProgramSizeLimit. Names that differ only
// in letter case are a problem to build from unless `laterCaseWins`; read
// as they are, they are a warning that says which wins. Names without the
// UTF-8 flag are read in `namesPage` when it is given (JudgeCodePage's
// verdict for a program; null: none known), else in the code page the
// archive records.
ArchiveReview ReviewArchive(const ZipArchive& archive, ByteSpan bytes, const CodePage& page, Reading reading,
                            bool laterCaseWins = false, std::optional<const CodePage*> namesPage = std::nullopt);


}  // namespace sfxtools
