// Environment variables and process identity of the Linux platform layer.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl::Platform {

// Reads a variable with getenv; false when it is unset. Names are case-sensitive.
bool getEnv(const std::string& name, std::string& value);
// Sets or (with unset) removes a variable; used by the test fixture and by child launches.
bool setEnv(const std::string& name, const std::string& value);
bool unsetEnv(const std::string& name);
// The process id of this process.
long currentProcessId();
// The effective user id of this process: the owner of what it creates and the one whose files it trusts.
uint32_t currentUserId();
// True when the process runs with the super-user's rights (effective user id 0), which no file mode stops.
bool isSuperUser();

} // namespace Qvl::Platform
