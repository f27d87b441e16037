// What makes an entry name safe to extract, and which folder paths the stub
// can create: shared by the extraction and the building tool, so the two
// never disagree.
#pragma once
#include "runtime/types.h"

// Longest entry name the stub takes, in bytes; longer ones are refused, never
// cut. The stub reads a name into a buffer of this size, and the tool refuses
// the same names at build time. A Windows path has at most 259 characters
// (MAX_PATH with its NUL): behind the shortest destination, a drive's root
// "c:\", 256 are left. Longer names could never be written anywhere; deeper
// destinations leave less room, and Windows refuses what does not fit.
constexpr u16 EntryNameLimit = 256;

// Longest component of a name, in bytes: what NTFS and most Linux file
// systems take.
constexpr u16 NameComponentLimit = 255;

// The verdict on a name. Every one but Safe refuses it: the name would leave
// the destination, reach a device, or be refused or silently changed by
// Windows (which drops trailing dots and blanks, so "x." would become "x").
enum class NameVerdict : u8 {
    Safe,
    Empty,           // no characters before the first NUL
    Absolute,        // begins with '\' or '/' (a root or a network path)
    HasColon,        // a drive ("c:x") or an alternate data stream ("a:b")
    ParentFolder,    // a component that is exactly ".."
    DeviceName,      // a component Windows opens as a device ("con", "nul.txt", "com1")
    ReservedChar,    // < > " | ? * or a control character (0x01-0x1F): Windows refuses them
    DotOrBlankEnd,   // a component that ends in '.' or ' ' ("x.", "a ", ".. ", a last ".")
    LongComponent,   // a component over NameComponentLimit bytes
};

// Judges the first `length` bytes of `name`, cut at the first NUL, with '/'
// read as '\'. The first fault met, left to right, decides.
NameVerdict JudgeEntryName(const char* name, u32 length);

// Why a name of that verdict is refused, as the stub's message and the
// building tool both say it; empty for Safe.
const char* NameVerdictReason(NameVerdict verdict);

// The stub's message about a refused name: this text and the name, with the
// reason as its caption (the complaint in the caption, as in every message
// about one file).
constexpr char UnsafeNameText[] = "Unsafe file name: ";

// Characters the stub's folder creation refuses anywhere in a folder path
// (the destination included), in the order it tests them.
constexpr char RefusedFolderChars[] = ",*?\"<>|";

// The first of RefusedFolderChars (in that order) that the `length` bytes at
// `path` hold, or 0 when they hold none.
char RefusedFolderChar(const char* path, u32 length);
