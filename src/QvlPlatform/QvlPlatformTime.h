// Wall-clock and calendar conversions of the Linux platform layer.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace Qvl::Platform {

// Seconds since the epoch, wall clock.
int64_t nowSeconds();
// Calendar conversions through localtime_r / gmtime_r; false when the value cannot be represented.
bool toLocalTime(int64_t seconds, std::tm& out);
bool toUtcTime(int64_t seconds, std::tm& out);
// gmtime_r under its own name, for callers whose check texts quote the call: breaks *seconds down as UTC
// into *out and returns out, or nullptr when the value cannot be represented.
std::tm* gmtime_r(const int64_t* seconds, std::tm* out);
// mktime on a local broken-down time; -1 when it cannot be represented.
int64_t fromLocalTime(std::tm& local);
// strftime into a string; empty when the result does not fit 256 bytes.
std::string formatTime(const char* format, const std::tm& tm);
// Re-reads the TZ variable (tests switch it).
void resetTimeZone();

} // namespace Qvl::Platform
