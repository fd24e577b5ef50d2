// The process's heap in the Linux platform layer: giving freed memory back to the system.
#pragma once

namespace Qvl::Platform {

// Hands the free memory at the allocator's disposal back to the system, so that the resident size falls again
// after a large block has gone (the allocator otherwise keeps it for later blocks).
void returnFreeMemory();

} // namespace Qvl::Platform
