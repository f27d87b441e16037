// Headless gdi32.
#include "platform/linux/world.h"

namespace fakewin {
void ResetGdi32() {}
}  // namespace fakewin
