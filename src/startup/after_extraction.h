// What happens once the dialog has ended: the setup program and the removal
// of its temporary folder (after a cancel too), or the opening of the
// destination.
#pragma once
#include "runtime/text.h"

extern Text RunCommand;  // setup mode: the program to run, from RunField
// Every global above, for code that must reset them all (the tests walk it).
#define AFTER_EXTRACTION_GLOBALS(X) X(RunCommand)

void RunAfterExtraction();
