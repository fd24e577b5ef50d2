// Work of one step that may take long (a text or an array growing by megabytes, a copy of one), done in
// pieces with a look between them at whether the task running it must stop.
#pragma once
#include <cstddef>
#include <string>

namespace Qvl {

// A step of the interpreter is tested for a time-out or a termination only between steps; a step that copies a
// gigabyte would hold both off for seconds. Such work runs in pieces and asks Task::mustStopLongWork between
// them; work below one piece asks nothing.
class LongWork {
public:
    // Bytes copied or written between two looks: well under a millisecond of copying.
    static constexpr size_t CHECK_BYTES = size_t{1} << 20;
    // Elements copied between two looks, for work by element.
    static constexpr size_t CHECK_ELEMENTS = size_t{1} << 14;

    // True when the work must give up now (see Task::mustStopLongWork).
    static bool mustStop();
    // Appends `size` bytes from `from` in pieces of CHECK_BYTES, looking between them; false when it stopped,
    // with part of the bytes appended.
    static bool append(std::string& to, const char* from, size_t size);
    // `to` becomes a copy of `from` the same way; false when it stopped (`to` then holds part of it).
    static bool copy(std::string& to, const std::string& from);
};

} // namespace Qvl
