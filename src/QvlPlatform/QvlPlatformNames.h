// What the system takes as a path or a name: a C string, which ends at its first NUL byte.
#pragma once
#include <cerrno>
#include <string>

namespace Qvl::Platform {

// A text that holds a NUL byte would reach the system cut at that byte, naming another file, folder or variable
// than the whole text does. Such a text names nothing: every call of this layer that hands a path or a name to
// the system refuses it as it refuses one that does not exist (ENOENT), and opens, reads or writes nothing.
inline bool namesNothing(const std::string& text) { return text.find('\0') != std::string::npos; }

// The refusal of a call that answers with a flag: errno says ENOENT, as for a missing entry.
inline bool refuseAsMissing() {
    errno = ENOENT;
    return false;
}

} // namespace Qvl::Platform
