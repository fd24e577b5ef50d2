// Static text helpers used across the system.
#include "QvlUtils/QvlUtils.h"

#include <cstdarg>
#include <cstdio>

#include "QvlPlatform/QvlPlatformTime.h"

namespace Qvl {

const std::string Utils::EMPTY_STRING;

std::string Utils::stringFormat(const char* format, ...) {
    std::string result;
    if (format == nullptr) return result;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

std::string Utils::getTimeStamp() {
    std::tm local{};
    if (!Platform::toLocalTime(Platform::nowSeconds(), local)) return std::string();
    return Platform::formatTime("%d-%m-%Y %H:%M:%S", local);
}

} // namespace Qvl
