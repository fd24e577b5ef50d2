// Static text helpers used across the system: formatting, time stamps, trimming, splitting, matching,
// conversions, escapings and encodings.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

class Utils {
public:
    // Returned by getters that hand out a constant reference to text and have nothing else to return.
    static const std::string EMPTY_STRING;

    // printf-style formatting; the result holds exactly the formatted characters.
    static std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The local time as "%d-%m-%Y %H:%M:%S".
    static std::string getTimeStamp();
};

} // namespace Qvl
