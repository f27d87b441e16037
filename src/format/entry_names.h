// What makes an entry name safe to extract, and which folder paths the stub
// can create: shared by the extraction and the building tool, so the two
// never disagree.
#pragma once
#include "runtime/types.h"

// Longest entry name the stub takes, in bytes; longer ones are refused, never
// cut. The stub reads a name into a buffer of this size. The tool refuses
// the same names at build time with this same limit (it once used 256 with
// no reason behind the difference). Windows caps the whole path further:
// whether a long name fits depends on the destination the user picks.
constexpr u16 EntryNameLimit = 258;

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

// Characters the stub's folder creation refuses anywhere in a folder path
// (the destination included), in the order it tests them.
constexpr char RefusedFolderChars[] = ",*?\"<>|";

// The first of RefusedFolderChars (in that order) that the `length` bytes at
// `path` hold, or 0 when they hold none.
char RefusedFolderChar(const char* path, u32 length);
