// Headless shell32 and the process stand-in.
#include "platform/linux/world.h"

namespace fakewin {
void ResetShell32() {}
}  // namespace fakewin
