// The process's heap in the Linux platform layer.
#include "QvlPlatform/QvlPlatformMemory.h"

#include <malloc.h>

namespace Qvl::Platform {

void returnFreeMemory() { ::malloc_trim(0); }

} // namespace Qvl::Platform
