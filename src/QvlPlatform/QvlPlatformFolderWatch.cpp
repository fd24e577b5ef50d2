// Removals in a folder as a readiness in the Linux platform layer.
#include "QvlPlatform/QvlPlatformFolderWatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace Qvl::Platform {

int watchFolderRemovals(const std::string& folder, int& fd) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return errno;
    if (::inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        const int error = errno;
        ::close(fd);
        fd = -1;
        return error;
    }
    return 0;
}

void drainFolderWatch(int fd) {
    // Large enough for any one record, whose name may be up to NAME_MAX long.
    char buffer[4096];
    while (::read(fd, buffer, sizeof(buffer)) > 0) {
    }
}

} // namespace Qvl::Platform
