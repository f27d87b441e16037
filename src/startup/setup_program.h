// Starting the setup program and waiting until it has ended.
#pragma once
#include "runtime/text.h"

void RunAndWait(const Text& program, const Text& folder);
