// The code page a program's names and texts are in, recorded by the tool in
// the central directory, where the stub never looks (it walks the local
// headers): an extra sub-field of every central entry, id 0x4356 ("VC"),
// two bytes holding the code page number. A rebuild reads the names and the
// kept fields with it instead of guessing (ZIP's default, code page 437,
// would turn "café" into "cafΘ"), and keeps the code page unless told
// another. Names flagged UTF-8 (bit 11) need no record to be read right.
#pragma once
#include <optional>
#include <span>
#include <string>

#include "common/text/code_page.h"
#include "common/zip/zip_reader.h"

namespace sfxtools {

constexpr uint16_t ExtraCodePageRecord = 0x4356;

// `extra` with the record for `codePage` in place of any it held.
std::string WithCodePageRecord(const std::string& extra, int codePage);
// The code page recorded in the archive's first central entry that holds a
// record, if any.
std::optional<int> RecordedCodePage(const ZipArchive& archive);

// The code page a program's names and texts are read in, from its record and
// its manifest. Windows obeys the manifest: a program whose manifest sets
// UTF-8 runs in UTF-8 whatever its record says, and one whose manifest does
// not runs in the machine's code page, which a record saying UTF-8 cannot
// change. Otherwise the record names the code page.
struct CodePageVerdict {
    const CodePage* page = nullptr;  // none known: the caller's default (or --codepage) stands
    std::string warning;             // set when the record and the manifest disagree
};
// `image` is the program's stub image (or the whole program); empty for a
// ZIP file, whose record alone counts.
CodePageVerdict JudgeCodePage(const ZipArchive& archive, std::span<const uint8_t> image);

}  // namespace sfxtools
