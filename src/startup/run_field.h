// The three configuration fields and the reading of RunField.
#pragma once
#include "runtime/types.h"
#include "format/config_fields.h"

// The configuration block as it lies in the image; a building tool overwrites
// the fields. Defined in its own file so no other code sees its initial bytes.
extern ConfigBlock StubConfig;

extern char (&RunField)[RunFieldSize];        // mode switches and destination or program
extern char (&InfoText)[InfoTextSize];        // About text
extern char (&BannerText)[BannerTextSize + 1];  // banner line, NUL-terminated

extern bool SetupMode;   // "@@": extract to c:\TempN and run a program
extern bool ShowReadme;  // "$" in position 2: open Readme.Txt afterwards
// The globals above that a run changes, for code that must reset them all (the
// tests walk it); StubConfig is what the building tool wrote.
#define RUN_FIELD_GLOBALS(X) X(SetupMode) X(ShowReadme)

// Settles the mode and, in normal mode, DestDir. True for setup mode.
bool ParseRunField();
