// How Windows compares file names: unit by unit in UTF-16, each unit
// replaced by its upper case, without normalisation ("é" and "e" with a
// combining accent stay two names). The building tool, inspect and the
// headless layer fold names with this rule so that they find the same twins
// as Windows; the stub itself never compares names.
#pragma once
#include "runtime/types.h"

// The upper case of one UTF-16 unit; the unit itself when it has none.
u16 WindowsUpper(u16 unit);

// The same for a code point: those beyond the BMP (surrogate pairs in UTF-16)
// have no upper case in Windows' table.
u32 WindowsUpperCodePoint(u32 codePoint);
