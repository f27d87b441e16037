// What a publisher is told about choices that work against the program's
// users, each with what to do instead: a destination the program's rights
// do not suit, and a code page that cannot hold the names and texts.
#pragma once
#include <string>
#include <vector>

#include "common/text/code_page.h"
#include "sfxbuild/text/field_texts.h"

namespace sfxtools {

// The destination against the rights the program asks for: under Program
// Files without `admin` the user cannot write (the manifest keeps Windows
// from redirecting the writes), and with `admin` a per-user variable takes
// the value of the administrator who approves the program, who need not be
// the user. One warning for each.
std::vector<std::string> DestinationWarnings(const FieldRequest& fields, bool admin);

// After a refusal: when one of `refusals` is a character or a byte the code
// page cannot take (IsCodePageRefusal), the one line that names --codepage
// utf-8; else "".
std::string Utf8Advice(const std::vector<std::string>& refusals, const CodePage& page);

}  // namespace sfxtools
