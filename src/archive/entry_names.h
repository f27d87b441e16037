// What makes an entry name safe to extract: shared by the extraction driver
// and the building tool, so the two never disagree.
#pragma once
#include "runtime/types.h"

enum class NameVerdict : u8 {
    Safe,
    Empty,           // no characters before the first NUL
    Absolute,        // begins with '\' or '/' (a root or a network path)
    HasColon,        // a drive ("c:x") or an alternate data stream ("a:b")
    ParentFolder,    // a component that is exactly ".."
    DeviceName,      // a component Windows opens as a device ("con", "nul.txt", "com1")
};

// Judges the first `length` bytes of `name`, cut at the first NUL, with '/'
// read as '\'.
NameVerdict JudgeEntryName(const char* name, u32 length);
