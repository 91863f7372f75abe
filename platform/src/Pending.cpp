// Reset hooks of areas not built yet.
#include "PlatformState.h"

namespace platform {
void UnloadAllModules() {}
}  // namespace platform
