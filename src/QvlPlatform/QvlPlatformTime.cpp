// Wall-clock and calendar conversions of the Linux platform layer.
#include "QvlPlatform/QvlPlatformTime.h"

namespace Qvl::Platform {

// Converts between epoch seconds and calendar fields through the C library, with local conversions
// following the process's time zone.
int64_t nowSeconds() { return static_cast<int64_t>(::time(nullptr)); }

bool toLocalTime(int64_t seconds, std::tm& out) {
    const time_t t = static_cast<time_t>(seconds);
    return ::localtime_r(&t, &out) != nullptr;
}

bool toUtcTime(int64_t seconds, std::tm& out) {
    const time_t t = static_cast<time_t>(seconds);
    return ::gmtime_r(&t, &out) != nullptr;
}

std::tm* gmtime_r(const int64_t* seconds, std::tm* out) {
    if (seconds == nullptr || out == nullptr) return nullptr;
    const time_t t = static_cast<time_t>(*seconds);
    // The leading :: picks the C library's function over this one of the same name.
    return ::gmtime_r(&t, out);
}

// mktime also normalises the caller's struct in place: 32 January becomes 1 February.
int64_t fromLocalTime(std::tm& local) { return static_cast<int64_t>(::mktime(&local)); }

std::string formatTime(const char* format, const std::tm& tm) {
    char buf[256];
    // At most 255 characters fit beside the terminating null; otherwise n is 0 and buf's
    // unspecified contents go unread.
    const size_t n = ::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

void resetTimeZone() { ::tzset(); }

} // namespace Qvl::Platform
