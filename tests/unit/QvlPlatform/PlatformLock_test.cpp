// Locked folders and the holders of locked files: a folder's lock waited for while another process holds it, no
// longer than the patience given and never past a termination signal, with its holder named; and the look at a
// process's holding of a file, which walks its descriptors once and afterwards reads only what it found.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace platform_lock {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

[[maybe_unused]] const bool kSignalsReset = QvlTesting::addResetHook(&Qvl::Platform::resetTerminationSignalsForTests);

class PlatformLockTest : public QvlTesting::Fixture {
protected:
    // A fork of this test that holds the folder's lock until it is killed; true once the table of locks names it.
    bool holdFolderLock(ChildProcess& holder, const std::string& folder) {
        const bool forked = holder.fork([folder] {
            int fd = -1;
            if (Qvl::Platform::lockFolder(folder, 0, fd) != 0) return 1;
            for (;;) ::pause();
            return 0;
        });
        return forked && QvlTesting::waitUntil(kHangDeadline, [&holder, &folder] {
                   return Qvl::Platform::folderLockHolder(folder) == holder.pid();
               });
    }
};

// How a wait for a folder's lock ends: a free lock is taken at once, also with a termination signal received (the
// lock is tried first); one that another process holds is given up after the patience, with that process named, and
// at once, whatever the patience, once a termination signal has been received. Before, the wait lasted for as long as
// the holder held the lock, a signal meanwhile included.
TEST_F(PlatformLockTest, AFolderLockWaitEndsWithoutTheHolder) {
    struct Case {
        const char* label;
        bool held;
        bool signalled;
        int64_t patienceMicroseconds;
        int error;
    };
    const int64_t kLongerThanTheTest = 10 * QvlTesting::kHangDeadlineMicroseconds;
    const Case cases[] = {
        {"free", false, false, 0, 0},
        {"free, a signal received", false, true, kLongerThanTheTest, 0},
        {"held, tried once", true, false, 0, ETIMEDOUT},
        {"held past the patience", true, false, 100000, ETIMEDOUT},
        {"held, a signal received", true, true, kLongerThanTheTest, ECANCELED},
    };
    const std::string folder = tempDir() + "locked/";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Qvl::Platform::resetTerminationSignalsForTests();
        ChildProcess holder;
        if (c.held) {
            ASSERT_TRUE(holdFolderLock(holder, folder));
        }
        if (c.signalled) {
            ASSERT_TRUE(Qvl::Platform::installTerminationSignals());
            ASSERT_EQ(::raise(SIGTERM), 0);
        }
        int fd = -1;
        EXPECT_EQ(Qvl::Platform::lockFolder(folder, c.patienceMicroseconds, fd), c.error);
        EXPECT_EQ(fd >= 0, c.error == 0);
        EXPECT_EQ(Qvl::Platform::folderLockHolder(folder), c.held ? holder.pid() : (c.error == 0 ? ::getpid() : 0));
        Qvl::Platform::unlockFolder(fd);
        Qvl::Platform::resetTerminationSignalsForTests();
    }
}

// The read calls this process has made.
long long ownReadCalls() { return QvlTesting::readCalls(::getpid()); }

// A process that has a file open thousands of times, its lock taken through the last of those descriptors or through
// none: the first look at whether it holds the file walks over them all and reads the entry of each; every later look
// costs a few reads, the same whatever the process holds, and gives the same answer. Before, each look walked them all
// again: a coordinator looked at a requester so at every scan, and one with 19,000 descriptors cost it a fifth of a
// core.
TEST_F(PlatformLockTest, ALookAtAHolderCostsTheSameWhateverItHolds) {
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const uint64_t opens = std::min<uint64_t>(2000, limit.rlim_max > 256 ? limit.rlim_max - 256 : 0);
    if (opens < 500) GTEST_SKIP() << "a process may open only " << limit.rlim_max << " descriptors here";
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "held through its last descriptor" : "open without the lock");
        const std::string path = tempDir() + (locked ? "held" : "open");
        const std::string ready = path + ".ready";
        ChildProcess process;
        ASSERT_TRUE(process.fork([&]() {
            rlimit raised = limit;
            raised.rlim_cur = raised.rlim_max;
            if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return 1;
            int last = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            for (uint64_t opened = 1; last >= 0 && opened < opens; ++opened) last = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (last < 0 || (locked && ::flock(last, LOCK_EX) != 0)) return 1;
            if (::close(::open(ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) != 0) return 1;
            for (;;) ::pause();
            return 0;
        }));
        ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
            return std::filesystem::exists(ready) || !process.running();
        }));
        ASSERT_TRUE(process.running());
        long long reads = ownReadCalls();
        EXPECT_EQ(Qvl::Platform::processHoldsFileLock(process.pid(), path), locked);
        const long long firstLook = ownReadCalls() - reads;
        EXPECT_GE(firstLook, static_cast<long long>(opens));
        for (int look = 0; look < 3; ++look) {
            reads = ownReadCalls();
            EXPECT_EQ(Qvl::Platform::processHoldsFileLock(process.pid(), path), locked);
            EXPECT_LE(ownReadCalls() - reads, 8) << "look " << look;
        }
    }
}

} // namespace platform_lock
