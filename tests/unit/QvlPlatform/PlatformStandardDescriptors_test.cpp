// The standard descriptors of a program started with some of them closed: what stands in for each, so that no
// descriptor opened later takes a standard number, a closed input reads as empty and output to a closed one
// fails. Each case runs in a forked child that closes its own descriptors first.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardDescriptors.h"
#include "QvlTestFixture.h"

namespace PlatformStandardDescriptorsTests {

using namespace Qvl::Platform;

// The checks a child makes, one bit each in its exit status (0: all held).
enum Failure : int {
    NOT_OPEN = 1,         // a closed standard descriptor is still closed after the claim
    INPUT_NOT_EMPTY = 2,  // the stand-in of standard input does not read as empty
    WRITE_TAKEN = 4,      // a write to the stand-in of standard output or error did not fail with EBADF
    WRONG_RECORD = 8,     // wasStandardDescriptorClosed does not say which were closed
    LOW_NUMBER = 16,      // a descriptor opened after the claim took a standard number
    OPEN_BY_NAME = 32,    // a closed standard output or error opened again by its name for writing was not
                          // refused with EBADF, or an open one was refused
};

// Closes the descriptors, claims the standard ones and checks them; the failures found.
int claimAndCheck(const std::vector<int>& closedFds) {
    for (const int fd : closedFds) ::close(fd);
    claimStandardDescriptors();
    int failures = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        bool closed = false;
        for (const int closedFd : closedFds) closed = closed || closedFd == fd;
        if (::fcntl(fd, F_GETFD) < 0) failures |= NOT_OPEN;
        if (wasStandardDescriptorClosed(fd) != closed) failures |= WRONG_RECORD;
        if (!closed) continue;
        if (fd == 0) {
            char byte = 0;
            if (::read(0, &byte, 1) != 0) failures |= INPUT_NOT_EMPTY;
        } else {
            errno = 0;
            if (::write(fd, "x", 1) != -1 || errno != EBADF) failures |= WRITE_TAKEN;
        }
    }
    int ends[2];
    if (::pipe(ends) != 0 || ends[0] <= 2 || ends[1] <= 2) failures |= LOW_NUMBER;
    const struct {
        const char* name;
        int fd;
    } names[] = {{"/dev/stdout", 1}, {"/dev/fd/1", 1}, {"/proc/self/fd/2", 2}, {"/dev/stderr", 2}};
    for (const auto& named : names) {
        bool closed = false;
        for (const int closedFd : closedFds) closed = closed || closedFd == named.fd;
        FileHandle* handle = nullptr;
        const int error = openFile(named.name, FileOpenMode::Append, handle);
        if (handle) closeFile(handle);
        if (closed ? error != EBADF : error != 0) failures |= OPEN_BY_NAME;
    }
    return failures;
}

class PlatformStandardDescriptorsTest : public QvlTesting::Fixture,
                                        public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(PlatformStandardDescriptorsTest, ClosedOnesStandInUntouchedOnesStay) {
    const std::vector<int> closedFds = GetParam();
    QvlTesting::ChildProcess child;
    ASSERT_TRUE(child.fork([closedFds]() { return claimAndCheck(closedFds); }));
    ASSERT_TRUE(child.waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(child.exitStatus(), 0) << "failed checks (bits of Failure)";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformStandardDescriptorsTest,
                         ::testing::Values(std::vector<int>{}, std::vector<int>{0}, std::vector<int>{1},
                                           std::vector<int>{2}, std::vector<int>{0, 1}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 2}, std::vector<int>{0, 1, 2}),
                         [](const ::testing::TestParamInfo<std::vector<int>>& info) {
                             std::string name = "closed";
                             for (const int fd : info.param) name += std::to_string(fd);
                             return info.param.empty() ? std::string("noneClosed") : name;
                         });

} // namespace PlatformStandardDescriptorsTests
