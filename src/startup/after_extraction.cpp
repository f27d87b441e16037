#include "startup/after_extraction.h"

Text RunCommand;

void RunAfterExtraction() {}
