/*
 * Stores a code page number in the extra fields of a ZIP archive's central entries and later
 * decides which code page a program is read in. WithCodePageRecord builds the bytes for one entry,
 * and RecordedCodePage finds the number again. JudgeCodePage weighs that number against what
 * RunsInUtf8 says of the image and returns a page, a warning, or both.
 */
#include "common/zip/code_page_record.h"

#include "common/program/resource_summary.h"
#include "common/zip/zip_format.h"

namespace sfxtools {

using namespace zip;

constexpr size_t RecordSize = 2;

std::string WithCodePageRecord(const std::string& extra, int codePage) {
    std::string kept;
    bool whole = ForEachExtra(reinterpret_cast<const uint8_t*>(extra.data()), extra.size(),
                              [&](uint16_t id, const uint8_t* data, size_t size) {
                                  if (id == ExtraCodePageRecord) return;
                                  // `data` points past the sub-field's id and length, so stepping
                                  // back four bytes copies that header along with it.
                                  kept.append(reinterpret_cast<const char*>(data) - 4, size + 4);
                              });
    if (!whole) kept = extra;  // a broken extra field is left as it came
    // Id, length and number, two bytes each, low byte first: page 1252 (0x04E4) gives 56 43 02 00
    // E4 04.
    uint8_t record[4 + RecordSize];
    Put16(record, ExtraCodePageRecord);
    Put16(record + 2, RecordSize);
    Put16(record + 4, static_cast<uint16_t>(codePage));
    return kept + std::string(reinterpret_cast<const char*>(record), sizeof record);
}

std::optional<int> RecordedCodePage(const ZipArchive& archive) {
    for (const CentralEntry& e : archive.entries) {
        std::optional<int> found;
        ForEachExtra(reinterpret_cast<const uint8_t*>(e.extra.data()), e.extra.size(),
                     [&](uint16_t id, const uint8_t* data, size_t size) {
                         // A record of another size is ignored; of several in one entry the last
                         // wins.
                         if (id == ExtraCodePageRecord && size == RecordSize) found = Get16(data);
                     });
        if (found) return found;
    }
    return std::nullopt;
}

CodePageVerdict JudgeCodePage(const ZipArchive& archive, std::span<const uint8_t> image) {
    std::optional<int> number = RecordedCodePage(archive);
    // Null both without a record and for an unknown number; `number` tells the two apart in the
    // warnings.
    const CodePage* recorded = number ? FindCodePage(*number) : nullptr;
    std::string says = !number     ? "holds no code-page record"
                       : recorded ? "records code page " + std::to_string(*number) + " (" + recorded->title + ")"
                                  : "records code page " + std::to_string(*number) + ", which this tool does not know";
    if (image.empty()) return {recorded, number && !recorded ? "the archive " + says : ""};
    const CodePage* utf8 = FindCodePage(CodePage::Utf8CodePage);
    if (RunsInUtf8(image)) {
        // FindCodePage returns pointers into one table, so comparing pointers compares pages.
        if (recorded == utf8) return {utf8, ""};
        return {utf8, "the program's manifest sets UTF-8, but its archive " + says +
                          ": read as UTF-8, as Windows runs it"};
    }
    if (recorded == utf8)
        return {nullptr, "the program's archive records UTF-8, but its manifest does not set it: Windows runs it"
                         " in the machine's code page, so it is read in the one given (--codepage) or the default"};
    // An absent record gives no page and no warning; an unknown number gives a warning too.
    return {recorded, number && !recorded ? "the program's archive " + says : ""};
}

}  // namespace sfxtools
