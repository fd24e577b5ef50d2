// Threads of the Linux platform layer: the calling thread's stack bounds.
#include "QvlPlatform/QvlPlatformThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Qvl::Platform {

bool currentThreadStackBounds(uintptr_t& low, uintptr_t& high) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const int result = pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
    if (result != 0 || !address || size == 0) return false;
    low = reinterpret_cast<uintptr_t>(address);
    high = low + size;
    // The main thread's stack grows on demand, but never past the size limit.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        struct rlimit limit {};
        if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size) {
            low = high - static_cast<uintptr_t>(limit.rlim_cur);
        }
    }
    return true;
}

} // namespace Qvl::Platform
