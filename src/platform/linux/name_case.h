// Names compared the way Windows compares them: each name read in the ANSI
// code page the program runs in (UTF-8 for a program whose manifest asks for
// it), then every UTF-16 unit in its upper case (format/upper_case.h). Two
// host names are one Windows name when their folded forms are equal.
// Internal to platform/linux.
#pragma once
#include <string>
#include <string_view>

namespace fakewin {

// The folded form of a host name or of a component the program hands over.
std::u32string FoldCase(std::string_view name);

}  // namespace fakewin
