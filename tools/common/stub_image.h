// Reading and writing the configuration fields of a stub image (or of a
// whole self-extracting program, whose first StubImageSize bytes are the
// image). Host tools only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/config_fields.h"

namespace stubimage {

struct Fields {
    std::string runField;    // RunFieldSize characters
    std::string infoText;    // InfoTextSize characters
    std::string bannerText;  // BannerTextSize characters
    std::string trademarkSign = TrademarkFallback;  // up to TrademarkSignSize bytes, no NUL
};

// Offset of the configuration block in `image`: the one place where the
// marker occurs within the first StubImageSize bytes. Empty with `error` set
// when it is missing or occurs more than once.
std::optional<size_t> FindConfigBlock(const std::vector<uint8_t>& image, std::string* error = nullptr);
Fields ReadFields(const std::vector<uint8_t>& image, size_t block);
// Writes the fields in place, each blank-padded to its length (texts must fit).
void WriteFields(std::vector<uint8_t>& image, size_t block, const Fields& fields);
std::string Padded(const std::string& text, size_t size);

}  // namespace stubimage
