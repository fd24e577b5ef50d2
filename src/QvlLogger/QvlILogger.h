// The logger interface: the operations every diagnostic line of the process goes through.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

// A listener receives every program-log line, time stamp included, without the line feed.
using LogListener = void (*)(const std::string& line);

// Declares how a diagnostic line enters the logger and which settings steer it. In LoggerImpl the
// four levelled calls and the entry and exit calls test their setting, then hand a tag to
// logMessage, which formats the line, passes it to the listeners and writes it out. Timing lines
// take their own path and reach no listener.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void addLogListener(LogListener listener) = 0;
    virtual int32_t getLogLevel() const = 0;
    virtual bool isLogIPC() const = 0;
    virtual bool isLogScriptError() const = 0;
    virtual bool isLogTiming() const = 0;
    virtual const std::string& getLogFile() const = 0;
    virtual const std::string& getTimingLogFile() const = 0;
    virtual void logEntry(const char* file, int32_t line, const char* signature) = 0;
    virtual void logError(const char* file, int32_t line, const char* signature, const char* message) = 0;
    virtual void logExit(const char* file, int32_t line, const char* signature) = 0;
    // LoggerImpl tests no level here, so a direct call writes even at level 0.
    virtual void logMessage(const char* tag, const char* file, int32_t line, const char* signature,
                            const char* message) = 0;
    virtual void logNote(const char* file, int32_t line, const char* signature, const char* message) = 0;
    // A negative `first` makes a start line; otherwise the line reads elapsed.
    virtual void logTiming(const char* file, int32_t line, const char* signature, const char* message,
                           int32_t first, int32_t second) = 0;
    virtual void logTimingMessage(const char* file, int32_t line, const char* signature, const char* message,
                                  int32_t first, int32_t second) = 0;
    virtual void logTrace(const char* file, int32_t line, const char* signature, const char* message) = 0;
    virtual void logWarning(const char* file, int32_t line, const char* signature, const char* message) = 0;
    // With an empty path, lines go to standard error.
    virtual void setLogFile(const std::string& path) = 0;
    // Level 2 passes errors and warnings but drops notes and traces; 0 drops all four.
    virtual void setLogLevel(int32_t level) = 0;
    virtual void setIsLogEntryExit(bool value) = 0;
    virtual void setIsLogIPC(bool value) = 0;
    virtual void setIsLogScriptError(bool value) = 0;
    virtual void setIsLogTiming(bool value) = 0;
    virtual void setTimingLogFile(const std::string& path) = 0;
};

} // namespace Qvl
