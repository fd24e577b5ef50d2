// The process-wide logger: the singleton implementation and the static entry points every function calls.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QvlLogger/QvlILogger.h"
#include "QvlLogger/QvlLogThrottle.h"

namespace Qvl {

// The singleton behind the static entry points of `Logger`.
class LoggerImpl : public virtual ILogger {
public:
    LoggerImpl() = default;
    ~LoggerImpl() override;

    void addLogListener(LogListener listener) override;
    int32_t getLogLevel() const override { return fLogLevel; }
    bool isLogEntryExit() const { return fIsLogEntryExit; }
    bool isLogIPC() const override { return fIsLogIPC; }
    bool isLogScriptError() const override { return fIsLogScriptError; }
    bool isLogTiming() const override { return fIsLogTiming; }
    const std::string& getLogFile() const override { return fLogFile; }
    const std::string& getTimingLogFile() const override { return fTimingLogFile; }
    void logEntry(const char* file, int32_t line, const char* signature) override;
    void logError(const char* file, int32_t line, const char* signature, const char* message) override;
    void logExit(const char* file, int32_t line, const char* signature) override;
    void logMessage(const char* tag, const char* file, int32_t line, const char* signature,
                    const char* message) override;
    void logNote(const char* file, int32_t line, const char* signature, const char* message) override;
    void logTiming(const char* file, int32_t line, const char* signature, const char* message, int32_t first,
                   int32_t second) override;
    void logTimingMessage(const char* file, int32_t line, const char* signature, const char* message,
                          int32_t first, int32_t second) override;
    void logTrace(const char* file, int32_t line, const char* signature, const char* message) override;
    void logWarning(const char* file, int32_t line, const char* signature, const char* message) override;
    void setLogFile(const std::string& path) override;
    void setLogLevel(int32_t level) override { fLogLevel = level; }
    void setIsLogEntryExit(bool value) override;
    void setIsLogIPC(bool value) override { fIsLogIPC = value; }
    void setIsLogScriptError(bool value) override { fIsLogScriptError = value; }
    void setIsLogTiming(bool value) override;
    void setTimingLogFile(const std::string& path) override { fTimingLogFile = path; }

    // Drops every listener; the test fixture starts each test from a clean logger.
    void clearLogListenersForTests() { fLogListeners.clear(); }

private:
    // The text of a log line, without its line feed.
    static std::string formatLine(const char* tag, const char* signature, const char* message);
    // A line the log file did not take (`error` says why), or one it took: the losses are told on standard
    // error, the first at once, then their count at most once a minute (also once the file takes lines again).
    void noteLineLost(int error);
    void noteLineWritten();
    // Tells the count of lost lines not yet told, at once (the log file changes, the logger ends).
    void tellLinesLost();
    void reportLostLines(uint64_t count);

    int32_t fLogLevel = 0;
    bool fIsLogEntryExit = false;
    std::string fLogFile;
    bool fIsLogIPC = false;
    bool fIsLogScriptError = false;
    bool fIsLogTiming = false;
    std::string fTimingLogFile;
    std::vector<LogListener> fLogListeners;
    // Lines the current log file did not take: the throttle of their report, the last reason, and whether
    // the first report (which needs no count) was made.
    LogThrottle fLostLines;
    int fLostLinesError = 0;
    bool fLostLinesTold = false;
};

// Static entry points. Each fetches the singleton and forwards to its slot; once the singleton is gone
// (at process exit) they do nothing and return the default value.
class Logger {
public:
    static std::shared_ptr<LoggerImpl> getLogger();

    static void addLogListener(LogListener listener);
    static int32_t getLogLevel() { return sInstance ? sInstance->getLogLevel() : 0; }
    static bool isLogEntryExit() { return sInstance ? sInstance->isLogEntryExit() : false; }
    static bool isLogIPC();
    static bool isLogScriptError();
    static bool isLogTiming();
    static const std::string& getLogFile();
    static const std::string& getTimingLogFile();
    static void logEntry(const char* file, int32_t line, const char* signature);
    static void logExit(const char* file, int32_t line, const char* signature);
    // The level test sits here so that a suppressed line costs one comparison.
    static void logError(const char* file, int32_t line, const char* signature, const char* message) {
        if (sInstance && sInstance->getLogLevel() >= 1) sInstance->logError(file, line, signature, message);
    }
    static void logWarning(const char* file, int32_t line, const char* signature, const char* message) {
        if (sInstance && sInstance->getLogLevel() >= 2) sInstance->logWarning(file, line, signature, message);
    }
    static void logNote(const char* file, int32_t line, const char* signature, const char* message) {
        if (sInstance && sInstance->getLogLevel() >= 3) sInstance->logNote(file, line, signature, message);
    }
    static void logTrace(const char* file, int32_t line, const char* signature, const char* message) {
        if (sInstance && sInstance->getLogLevel() >= 4) sInstance->logTrace(file, line, signature, message);
    }
    static void logTiming(const char* file, int32_t line, const char* signature, const char* message,
                          int32_t first, int32_t second);
    static void setLogFile(const std::string& path);
    static void setLogLevel(int32_t level);
    static void setIsLogEntryExit(bool value);
    static void setIsLogIPC(bool value);
    static void setIsLogScriptError(bool value);
    static void setIsLogTiming(bool value);
    static void setTimingLogFile(const std::string& path);
    // Sets the level and returns the one it had, without making the logger (a process without one stays at 0).
    static int32_t exchangeLogLevel(int32_t level) {
        if (!sInstance) return 0;
        const int32_t previous = sInstance->getLogLevel();
        sInstance->setLogLevel(level);
        return previous;
    }

private:
    friend class LoggerImpl;
    static LoggerImpl* sInstance;
};

// Holds back every log line of the process while it lives. A reader of another process's text runs inside
// one: a fault of that text is the peer's, not a failed check of this process, and the reader's caller counts
// it in the account of bad peer input (QvlPeerFaultLog.h) instead.
class LogSilence {
public:
    LogSilence() : fLevel(Logger::exchangeLogLevel(0)) {}
    ~LogSilence() {
        if (fLevel != 0) Logger::exchangeLogLevel(fLevel);
    }
    LogSilence(const LogSilence&) = delete;
    LogSilence& operator=(const LogSilence&) = delete;

private:
    int32_t fLevel;
};

namespace detail {
inline const char* logText(const char* text) { return text; }
inline const char* logText(const std::string& text) { return text.c_str(); }
} // namespace detail

} // namespace Qvl

// The compiler's full signature of the calling function.
#define QVL_SIGNATURE __PRETTY_FUNCTION__

// Log a message (a `const char*` or `std::string` expression). The message is only built when the
// level lets the line through, so callers may format freely.
#define QVL_LOG_AT(level, fn, msg)                                                                 \
    do {                                                                                           \
        if (::Qvl::Logger::getLogLevel() >= (level)) {                                             \
            ::Qvl::Logger::fn(__FILE__, __LINE__, QVL_SIGNATURE, ::Qvl::detail::logText(msg));     \
        }                                                                                          \
    } while (false)
#define LOG_ERROR(msg) QVL_LOG_AT(1, logError, msg)
#define LOG_WARNING(msg) QVL_LOG_AT(2, logWarning, msg)
#define LOG_NOTE(msg) QVL_LOG_AT(3, logNote, msg)
#define LOG_TRACE(msg) QVL_LOG_AT(4, logTrace, msg)
