// The three configuration fields of a program, composed from the builder's
// options: the run field (mode, destination or setup program, readme switch),
// the information text and the banner. Every text is converted to the code
// page and must fit its field whole; nothing is ever cut.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/stub_image.h"
#include "common/text/code_page.h"
#include "format/run_field_format.h"

namespace sfxtools {

// Where the files go: the run field's modes.
using Destination = RunMode;

struct FieldRequest {
    Destination destination = Destination::DefaultFolder;
    std::string folder;   // Folder: the destination (UTF-8)
    std::string program;  // Setup: the program's path inside the archive (UTF-8)
    bool readme = false;  // open Readme.Txt after extraction (not with Setup)
    std::optional<std::string> info, banner;  // UTF-8; unset keeps the stub's text
};

struct ComposedFields {
    stubimage::Fields fields;  // code page texts, not yet padded
    std::string program;       // Setup: the program in the code page
    std::vector<std::string> errors, warnings;
};

// `current` holds the stub's own fields, whose texts stay where the request
// leaves them unset.
ComposedFields ComposeFields(const FieldRequest& request, const CodePage& page, const stubimage::Fields& current);

// The trade mark sign in the page, or TrademarkFallback where it has none.
std::string TrademarkSignIn(const CodePage& page);

// Line breaks of any kind (LF, CR LF, CR) as CR LF, the stub's line break.
std::string WithCrLf(const std::string& text);

}  // namespace sfxtools
