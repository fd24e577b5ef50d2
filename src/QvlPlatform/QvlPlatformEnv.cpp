// Environment variables and process identity of the Linux platform layer.
#include "QvlPlatform/QvlPlatformEnv.h"

#include "QvlPlatform/QvlPlatformNames.h"

#include <cstdlib>
#include <unistd.h>

namespace Qvl::Platform {

// `value` is written only on success, so a caller's default survives a false; a variable set to
// empty text still gives true.
bool getEnv(const std::string& name, std::string& value) {
    if (namesNothing(name)) return false;
    const char* v = ::getenv(name.c_str());
    if (v == nullptr) return false;
    value = v;
    return true;
}

bool setEnv(const std::string& name, const std::string& value) {
    if (namesNothing(name) || namesNothing(value)) return false;
    // The 1 lets setenv replace an existing value.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

// Removing a variable that is not set also gives true.
bool unsetEnv(const std::string& name) { return !namesNothing(name) && ::unsetenv(name.c_str()) == 0; }

long currentProcessId() { return static_cast<long>(::getpid()); }

uint32_t currentUserId() { return static_cast<uint32_t>(::geteuid()); }

// A set-user-ID root program counts, whoever started it.
bool isSuperUser() { return ::geteuid() == 0; }

} // namespace Qvl::Platform
