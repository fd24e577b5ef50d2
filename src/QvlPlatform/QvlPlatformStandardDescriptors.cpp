// The standard descriptors of a program started with one of them closed.
#include "QvlPlatform/QvlPlatformStandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl::Platform {

namespace {

// The standard descriptors the program was started with closed: bit n for descriptor n.
int gClosedStandardDescriptors = 0;

// A descriptor that reads as empty and refuses writes, at the lowest free number; -1 when none can be made.
int openStandIn() {
    const int fd = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) return fd;
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

} // namespace

void claimStandardDescriptors() {
    for (int fd = STANDARD_INPUT; fd <= STANDARD_ERROR; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lower standard descriptors are open by now, so the lowest free number is this one.
        const int standIn = openStandIn();
        if (standIn < 0) continue;
        if (standIn != fd) {
            ::dup2(standIn, fd);
            ::close(standIn);
        }
        gClosedStandardDescriptors |= 1 << fd;
    }
}

bool wasStandardDescriptorClosed(int fd) {
    return fd >= STANDARD_INPUT && fd <= STANDARD_ERROR && (gClosedStandardDescriptors & (1 << fd)) != 0;
}

bool namesClosedStandardDescriptor(const std::string& path) {
    return gClosedStandardDescriptors != 0 && wasStandardDescriptorClosed(standardDescriptorNamedBy(path));
}

} // namespace Qvl::Platform
