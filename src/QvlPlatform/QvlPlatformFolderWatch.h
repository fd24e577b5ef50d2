// Removals in a folder as a readiness in the Linux platform layer (inotify): a descriptor that becomes readable
// when an entry of the folder is deleted or renamed away, so that a file taken from outside wakes the process's wait.
#pragma once
#include <string>

namespace Qvl::Platform {

// A new close-on-exec, non-blocking descriptor watching the folder; 0 or the errno value of the failed call.
int watchFolderRemovals(const std::string& folder, int& fd);
// Reads and drops the records waiting on such a descriptor.
void drainFolderWatch(int fd);

} // namespace Qvl::Platform
