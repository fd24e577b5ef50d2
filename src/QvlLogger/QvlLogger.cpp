// The process-wide logger: line format, destinations, listeners and the static entry points.
#include "QvlLogger/QvlLogger.h"

#include <cstdio>

#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// The singleton lives in a static handle; its destructor clears the raw pointer the entry points use.
std::shared_ptr<LoggerImpl>& loggerHandle() {
    static std::shared_ptr<LoggerImpl> handle;
    return handle;
}
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}
bool sLoggerCreated = false;

// Right-aligns a number in ten characters; a negative number leaves the field blank.
std::string timingField(int32_t value) {
    std::string field(10, ' ');
    if (value >= 0) field += std::to_string(value);
    return field.substr(field.size() - 10);
}
} // namespace

LoggerImpl* Logger::sInstance = nullptr;

// A log file is private to the user, as the other files the system writes are.
constexpr uint32_t LOG_FILE_MODE = 0600;

LoggerImpl::~LoggerImpl() {
    if (Logger::sInstance == this) Logger::sInstance = nullptr;
    tellLinesLost();
}

void LoggerImpl::addLogListener(LogListener listener) {
    if (listener != nullptr) fLogListeners.push_back(listener);
}

void LoggerImpl::logEntry(const char* file, int32_t line, const char* signature) {
    if (fIsLogEntryExit) logMessage("ENTRY >>>", file, line, signature, "");
}

void LoggerImpl::logExit(const char* file, int32_t line, const char* signature) {
    if (fIsLogEntryExit) logMessage("<<<  EXIT", file, line, signature, "");
}

void LoggerImpl::logError(const char* file, int32_t line, const char* signature, const char* message) {
    if (fLogLevel >= 1) logMessage("ERROR", file, line, signature, message);
}

void LoggerImpl::logWarning(const char* file, int32_t line, const char* signature, const char* message) {
    if (fLogLevel >= 2) logMessage("WARN ", file, line, signature, message);
}

void LoggerImpl::logNote(const char* file, int32_t line, const char* signature, const char* message) {
    if (fLogLevel >= 3) logMessage("NOTE ", file, line, signature, message);
}

void LoggerImpl::logTrace(const char* file, int32_t line, const char* signature, const char* message) {
    if (fLogLevel >= 4) logMessage("TRACE", file, line, signature, message);
}

std::string LoggerImpl::formatLine(const char* tag, const char* signature, const char* message) {
    std::string text = Utils::getTimeStamp();
    text += ' ';
    text += tag;
    text += ": in ";
    text += signature;
    text += ' ';
    text += message;
    return text;
}

void LoggerImpl::logMessage(const char* tag, const char*, int32_t, const char* signature, const char* message) {
    std::string text = formatLine(tag, signature, message);

    // Listeners may add listeners; they run from a copy taken before the first call.
    if (!fLogListeners.empty()) {
        const std::vector<LogListener> listeners = fLogListeners;
        for (LogListener listener : listeners) listener(text);
    }

    text += '\n';
    if (fLogFile.empty()) {
        // Held for standard error when it does not take the line at once: the log never waits for its reader.
        Platform::writeStandardError(text);
        return;
    }
    // Opened per line so that several processes can share one log file and nothing stays open.
    const int error = Platform::appendToFile(fLogFile, text, LOG_FILE_MODE);
    if (error != 0) noteLineLost(error);
    else if (fLostLines.heldBack() != 0) noteLineWritten();
}

// The report goes to standard error whatever the log level: the log it would go to is the one that fails.
void LoggerImpl::noteLineLost(int error) {
    fLostLinesError = error;
    uint64_t heldBack = 0;
    if (!fLostLines.take(heldBack)) return;
    if (fLostLinesTold) {
        reportLostLines(heldBack + 1);
        return;
    }
    fLostLinesTold = true;
    const std::string message = Utils::stringFormat(
        "cannot write log lines to %s: %s; lines it does not take are lost, and their count is told here at most "
        "once a minute",
        fLogFile.c_str(), Platform::errorText(error).c_str());
    Platform::writeStandardError(formatLine("ERROR", QVL_SIGNATURE, message.c_str()) + "\n");
}

void LoggerImpl::noteLineWritten() {
    uint64_t heldBack = 0;
    if (fLostLines.takeHeldBack(heldBack)) reportLostLines(heldBack);
}

void LoggerImpl::tellLinesLost() {
    if (fLostLines.heldBack() != 0) reportLostLines(fLostLines.heldBack());
    fLostLines.reset();
    fLostLinesTold = false;
}

void LoggerImpl::reportLostLines(uint64_t count) {
    const std::string message =
        Utils::stringFormat("%llu more log %s could not be written to %s: %s", static_cast<unsigned long long>(count),
                            count == 1 ? "line" : "lines", fLogFile.c_str(),
                            Platform::errorText(fLostLinesError).c_str());
    Platform::writeStandardError(formatLine("ERROR", QVL_SIGNATURE, message.c_str()) + "\n");
}

void LoggerImpl::setLogFile(const std::string& path) {
    if (path == fLogFile) return;
    // What the old file lost is told under its name; the new one starts with a clean slate.
    tellLinesLost();
    fLogFile = path;
}

void LoggerImpl::logTiming(const char* file, int32_t line, const char* signature, const char* message,
                           int32_t first, int32_t second) {
    if (fIsLogTiming) logTimingMessage(file, line, signature, message, first, second);
}

void LoggerImpl::logTimingMessage(const char*, int32_t, const char* signature, const char* message, int32_t first,
                                  int32_t second) {
    const std::string stamp = Utils::getTimeStamp();
    const std::string firstField = timingField(first);
    const std::string secondField = timingField(second);
    const char* format = first < 0 ? "%s %s %s: in %s: start (%s)\n" : "%s %s %s: in %s: elapsed (%s)\n";
    const std::string text = Utils::stringFormat(format, secondField.c_str(), firstField.c_str(), stamp.c_str(),
                                                 signature, message);
    if (!fTimingLogFile.empty()) {
        Platform::appendToFile(fTimingLogFile, text, 0666);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void LoggerImpl::setIsLogEntryExit(bool value) {
    // Entry/exit lines need instrumented code, which this build does not contain; the flag stays off.
    if (value) {
        logError(__FILE__, __LINE__, QVL_SIGNATURE,
                 "code is not instrumented with entry/exit code. Change ADD_LOG_ENTRY_EXIT_CODE and recompile.");
    }
}

void LoggerImpl::setIsLogTiming(bool value) {
    if (value) logWarning(__FILE__, __LINE__, QVL_SIGNATURE, "EXPECTED failed: '! isLogTiming' evaluates to false");
    fIsLogTiming = value;
}

std::shared_ptr<LoggerImpl> Logger::getLogger() {
    std::shared_ptr<LoggerImpl>& handle = loggerHandle();
    if (!sLoggerCreated && !handle) {
        sLoggerCreated = true;
        handle = std::make_shared<LoggerImpl>();
        sInstance = handle.get();
    }
    return handle;
}

void Logger::addLogListener(LogListener listener) {
    if (auto logger = getLogger()) logger->addLogListener(listener);
}
bool Logger::isLogIPC() { return sInstance ? sInstance->isLogIPC() : false; }
bool Logger::isLogScriptError() { return sInstance ? sInstance->isLogScriptError() : false; }
bool Logger::isLogTiming() { return sInstance ? sInstance->isLogTiming() : false; }
const std::string& Logger::getLogFile() { return sInstance ? sInstance->getLogFile() : emptyText(); }
const std::string& Logger::getTimingLogFile() { return sInstance ? sInstance->getTimingLogFile() : emptyText(); }
void Logger::logEntry(const char* file, int32_t line, const char* signature) {
    if (sInstance) sInstance->logEntry(file, line, signature);
}
void Logger::logExit(const char* file, int32_t line, const char* signature) {
    if (sInstance) sInstance->logExit(file, line, signature);
}
void Logger::logTiming(const char* file, int32_t line, const char* signature, const char* message, int32_t first,
                       int32_t second) {
    if (sInstance) sInstance->logTiming(file, line, signature, message, first, second);
}
void Logger::setLogFile(const std::string& path) {
    if (auto logger = getLogger()) logger->setLogFile(path);
}
void Logger::setLogLevel(int32_t level) {
    if (auto logger = getLogger()) logger->setLogLevel(level);
}
void Logger::setIsLogEntryExit(bool value) {
    if (auto logger = getLogger()) logger->setIsLogEntryExit(value);
}
void Logger::setIsLogIPC(bool value) {
    if (auto logger = getLogger()) logger->setIsLogIPC(value);
}
void Logger::setIsLogScriptError(bool value) {
    if (auto logger = getLogger()) logger->setIsLogScriptError(value);
}
void Logger::setIsLogTiming(bool value) {
    if (auto logger = getLogger()) logger->setIsLogTiming(value);
}
void Logger::setTimingLogFile(const std::string& path) {
    if (auto logger = getLogger()) logger->setTimingLogFile(path);
}

} // namespace Qvl
