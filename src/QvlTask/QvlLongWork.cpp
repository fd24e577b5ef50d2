// Long work in pieces: the copies and appends that look for a time-out or a termination between pieces.
#include "QvlTask/QvlLongWork.h"

#include <algorithm>

#include "QvlTask/QvlTask.h"

namespace Qvl {

bool LongWork::mustStop() { return Task::mustStopLongWork(); }

bool LongWork::append(std::string& to, const char* from, size_t size) {
    if (size < CHECK_BYTES) {
        to.append(from, size);
        return true;
    }
    to.reserve(to.size() + size);
    for (size_t done = 0; done < size;) {
        if (mustStop()) return false;
        const size_t piece = std::min(CHECK_BYTES, size - done);
        to.append(from + done, piece);
        done += piece;
    }
    return true;
}

bool LongWork::copy(std::string& to, const std::string& from) {
    if (from.size() < CHECK_BYTES) {
        to = from;
        return true;
    }
    to.clear();
    return append(to, from.data(), from.size());
}

} // namespace Qvl
