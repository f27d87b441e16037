// The run field: what the stub reads from it and how a building tool writes
// it. One place for both, so the tool can never write a field the stub reads
// another way.
//
//   position 1 and 2  "@@"  setup mode: positions 3..58 name the program to run
//   position 1        "%"   positions 3..58 hold the destination folder;
//                           all blanks: the folder the program lies in
//   position 2        "$"   open Readme.Txt after extraction (normal mode)
//   anything else           the default destination
#pragma once
#include "format/config_fields.h"
#include "runtime/types.h"

enum class RunMode : u8 {
    DefaultFolder,  // the stub's own default destination
    Folder,         // the folder in positions 3..58, editable in the dialog
    ProgramFolder,  // the folder the program lies in
    Setup,          // a temporary folder, and the program in positions 3..58 run from it
};

constexpr u32 RunTextOffset = 2;                          // positions 3..58
constexpr u32 RunTextSize = RunFieldSize - RunTextOffset;  // 56 characters

struct RunSettings {
    RunMode Mode;
    bool Readme;       // "$" in position 2; never in setup mode
    const char* Text;  // within the field: the folder (Folder) or the program (Setup)
    u32 TextLength;    // cut at a NUL, trailing blanks dropped; 0 in the other modes
};

// Reads the RunFieldSize characters at `field`.
RunSettings ReadRunField(const char* field);

// Writes the RunFieldSize characters at `field`: the switches, then `text`
// (Folder and Setup only), blank-padded. False, with nothing written, when
// the text is longer than RunTextSize, or when Folder or Setup have no text
// (the stub would read such a field as another mode).
bool ComposeRunField(RunMode mode, bool readme, const char* text, u32 length, char* field);
