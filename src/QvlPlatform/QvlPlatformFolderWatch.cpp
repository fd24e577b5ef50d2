// Changes in folders as a readiness in the Linux platform layer.
#include "QvlPlatform/QvlPlatformFolderWatch.h"

#include "QvlPlatform/QvlPlatformNames.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace Qvl::Platform {

namespace {
constexpr uint32_t kRemovals = IN_DELETE | IN_MOVED_FROM;
constexpr uint32_t kAny = kRemovals | IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
// The folder itself removed or moved: its watch ends.
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

int openFolderWatch(int& fd) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd < 0 ? errno : 0;
}

int addFolderWatch(int fd, const std::string& folder, FolderChanges changes, int& watchId) {
    if (namesNothing(folder)) return ENOENT;
    const uint32_t mask = (changes == FolderChanges::ANY ? kAny : kRemovals) | kFolderGone | IN_ONLYDIR;
    watchId = ::inotify_add_watch(fd, folder.c_str(), mask | IN_MASK_CREATE);
    // A kernel from before the flag refuses it: the folders watched together differ by their paths.
    if (watchId < 0 && errno == EINVAL) watchId = ::inotify_add_watch(fd, folder.c_str(), mask);
    return watchId < 0 ? errno : 0;
}

void removeFolderWatch(int fd, int watchId) { ::inotify_rm_watch(fd, watchId); }

int readFolderWatch(int fd, std::vector<FolderWatchRecord>& records) {
    records.clear();
    // Large enough for any one record, whose name may be up to NAME_MAX long.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno == EAGAIN ? 0 : errno;
        if (count == 0) return 0;
        for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(count);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof(event));
            FolderWatchRecord record;
            if ((event.mask & IN_Q_OVERFLOW) == 0) {
                record.watchId = event.wd;
                record.watchEnded = (event.mask & (kFolderGone | IN_IGNORED | IN_UNMOUNT)) != 0;
            }
            records.push_back(record);
            at += sizeof(inotify_event) + event.len;
        }
    }
}

} // namespace Qvl::Platform
