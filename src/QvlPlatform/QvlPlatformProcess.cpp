// Processes of the Linux platform layer.
#include "QvlPlatform/QvlPlatformProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformNames.h"

extern char** environ;

namespace Qvl::Platform {

namespace {

std::string procPath(int64_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

// Reads a small file of /proc (their size shows as 0, so it is read to its end).
bool readProcFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        content.append(block, static_cast<size_t>(n));
    }
}

} // namespace

int spawnDetached(const std::string& path, const std::vector<std::string>& argv, int64_t& pid) {
    pid = 0;
    // An argument cut at a NUL byte would launch the program with another argument than the one given.
    if (namesNothing(path)) return ENOENT;
    for (const std::string& arg : argv) {
        if (namesNothing(arg)) return EINVAL;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    sigset_t defaults, empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Our own descriptors are close-on-exec; this also keeps out any a library opened without the flag.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                                      POSIX_SPAWN_SETSIGMASK));
    }
    if (rc == 0) {
        pid_t child = 0;
        rc = ::posix_spawn(&child, path.c_str(), &actions, &attributes, args.data(), environ);
        if (rc == 0) pid = static_cast<int64_t>(child);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

ChildStatus reapChild(int64_t pid) {
    if (pid <= 0) return ChildStatus::NotAChild;
    int status = 0;
    for (;;) {
        const pid_t n = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (n == static_cast<pid_t>(pid)) return ChildStatus::Ended;
        if (n == 0) return ChildStatus::Running;
        if (errno != EINTR) return ChildStatus::NotAChild;
    }
}

namespace {
// Reaps the child once it ends, looking in steps of 10 ms for up to the time; Running when it has not ended by then.
ChildStatus reapWithin(int64_t pid, int64_t microseconds) {
    constexpr int64_t kStepMicroseconds = 10000;
    for (int64_t waited = 0; waited < microseconds; waited += kStepMicroseconds) {
        const ChildStatus status = reapChild(pid);
        if (status != ChildStatus::Running) return status;
        const struct timespec step = {0, kStepMicroseconds * 1000};
        ::nanosleep(&step, nullptr);
    }
    return reapChild(pid);
}
} // namespace

bool endChild(int64_t pid, int64_t graceMicroseconds, int64_t settleMicroseconds,
              const std::function<void(int64_t)>& beforeKill) {
    ChildStatus status = reapWithin(pid, settleMicroseconds);
    if (status != ChildStatus::Running) return status == ChildStatus::Ended;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // A stopped child takes the signal once it goes on.
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    // A child that ends early is reaped at once.
    status = reapWithin(pid, graceMicroseconds);
    if (status != ChildStatus::Running) return status == ChildStatus::Ended;
    if (beforeKill) beforeKill(pid);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    int exitStatus = 0;
    while (::waitpid(static_cast<pid_t>(pid), &exitStatus, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool processExists(int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool isZombieProcess(int64_t pid) {
    std::string stat;
    if (pid <= 0 || !readProcFile(procPath(pid, "stat"), stat)) return false;
    // The state follows the command name in parentheses, which may itself hold blanks and ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

bool processStartTime(int64_t pid, uint64_t& ticks) {
    std::string stat;
    if (pid <= 0 || !readProcFile(procPath(pid, "stat"), stat)) return false;
    // Counted from the command name's closing parenthesis, which is followed by the third field: the start time
    // is the 22nd.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    const char* at = stat.c_str() + close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (*at == ' ') ++at;
        if (*at == '\0') return false;
        if (field == 22) {
            char* end = nullptr;
            ticks = std::strtoull(at, &end, 10);
            return end != at;
        }
        while (*at != ' ' && *at != '\0') ++at;
    }
    return false;
}

bool processUserId(int64_t pid, uint32_t& uid) {
    std::string status;
    if (pid <= 0 || !readProcFile(procPath(pid, "status"), status)) return false;
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(status.c_str() + at + 5, &end, 10);
    if (end == status.c_str() + at + 5) return false;
    uid = static_cast<uint32_t>(value);
    return true;
}

bool processExecutable(int64_t pid, std::string& path) {
    if (pid <= 0 || !readLink(procPath(pid, "exe"), path)) return false;
    static const std::string DELETED = " (deleted)";
    if (path.size() > DELETED.size() && path.compare(path.size() - DELETED.size(), DELETED.size(), DELETED) == 0)
        path.resize(path.size() - DELETED.size());
    return true;
}

bool listProcessIds(std::vector<int64_t>& pids) {
    pids.clear();
    std::vector<std::string> names;
    if (!listDirectory("/proc", names)) return false;
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pids.push_back(std::strtoll(name.c_str(), nullptr, 10));
    }
    return true;
}

namespace {
// A pidfd of the process of that id: the descriptor, or -1 with errno set.
int openPidfd(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) {
        errno = ESRCH;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}
} // namespace

int openProcessHandle(int64_t pid, int& fd) {
    fd = -1;
    const int handle = openPidfd(pid);
    if (handle < 0) return errno;
    // Descriptors are given lowest first, so the number tells how many are in use below it.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(handle) >= limit.rlim_cur / 2) {
        ::close(handle);
        return EMFILE;
    }
    fd = handle;
    return 0;
}

namespace {
// The id of the process's parent, from /proc/<pid>/stat; 0 when there is no such process or it cannot be read.
int64_t parentProcessId(int64_t pid) {
    std::string stat;
    if (pid <= 0 || !readProcFile(procPath(pid, "stat"), stat)) return 0;
    // The state and then the parent's id follow the command name in parentheses, which may itself hold ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return 0;
    char* end = nullptr;
    const long long parent = std::strtoll(stat.c_str() + close + 4, &end, 10);
    return end == stat.c_str() + close + 4 || parent < 0 ? 0 : static_cast<int64_t>(parent);
}
} // namespace

HeldProcess::HeldProcess(int64_t pid) : fFd(openPidfd(pid)) {
    if (fFd < 0) fFd = -1;
}

HeldProcess HeldProcess::childOf(int64_t pid, int64_t parentPid) {
    // Taken first, then asked for its parent, then found still running: the id named the process held all along,
    // so the parent read is the held process's own, also when the id was let go of and taken again before the hold.
    HeldProcess held(pid);
    if (!held.isHeld() || parentPid <= 0 || parentProcessId(pid) != parentPid || held.hasEnded()) held.release();
    return held;
}

HeldProcess::HeldProcess(HeldProcess&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept {
    if (this != &other) {
        release();
        fFd = other.fFd;
        other.fFd = -1;
    }
    return *this;
}

void HeldProcess::release() {
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
}

bool HeldProcess::hasEnded() const { return waitForEnd(0); }

bool HeldProcess::waitForEnd(int64_t microseconds) const {
    if (fFd < 0) return true;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t until = now.tv_sec * 1000000LL + now.tv_nsec / 1000 + microseconds;
    for (;;) {
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = until - (now.tv_sec * 1000000LL + now.tv_nsec / 1000);
        pollfd ended {fFd, POLLIN, 0};
        // A signal cuts the wait short: it is taken up again for the time that is left.
        const int timeout = microseconds < 0 ? -1 : left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
        const int ready = ::poll(&ended, 1, timeout);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (microseconds >= 0 && left <= 0) return false;
    }
}

bool HeldProcess::end(int64_t graceMicroseconds) {
    if (hasEnded()) return true;
    ::syscall(SYS_pidfd_send_signal, fFd, SIGTERM, nullptr, 0);
    // A stopped process takes the signal once it goes on.
    ::syscall(SYS_pidfd_send_signal, fFd, SIGCONT, nullptr, 0);
    if (waitForEnd(graceMicroseconds)) return true;
    ::syscall(SYS_pidfd_send_signal, fFd, SIGKILL, nullptr, 0);
    // A killed process ends: its end is waited for, as a killed child's is, so that it has gone by the return.
    return waitForEnd(-1);
}

} // namespace Qvl::Platform
