// Stand-in for the queue drain until the progress display's own lands: a weak
// definition gives way to the real one as soon as it is linked in.
#include "ui/progress.h"

__attribute__((weak)) void PumpMessages() {}
