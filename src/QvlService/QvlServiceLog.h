// The log service: writes the payloads of log messages (opcodes 4 to 7) that pass its own threshold to
// standard error, a log file and a text held by a caller; its settings can be saved and restored.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlService/QvlService_abstract.h"

namespace Qvl {

// The four settings of the log service.
struct ServiceLogState {
    std::shared_ptr<std::string> fLogString;
    std::string fLogFilePath;
    bool fLogToStdErr = false;
    int32_t fLogLevel = 0;
};

// One per process, under the coordinator. It is independent of the program's own log: it has its own
// threshold and outputs and writes each payload as one line with nothing added. At creation every output
// is off and the threshold is 0, so log messages are dropped until a caller sets it up.
//
// Thresholds: a message is written when the level is at least 4 for "logTrace", 3 for "logNote", 2 for
// "logWarning" and 1 for "logError" (compared as signed numbers).
class ServiceLog : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    static const std::string SERVICE_NAME;
    // The log file is the user's own.
    static constexpr uint32_t LOG_FILE_MODE = 0600;

    // The process-wide instance, made and attached under the coordinator by the first call.
    static std::shared_ptr<IObject> factory();
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Forgets the process-wide instance (the program's clean-up and the tests).
    static void releaseInstance() { fInstance.reset(); }

    // Fires "messageReceived"; writes the payload of a log message that passes the threshold; counts any other
    // opcode as the peer's fault (Message::notePeerFault). No reply.
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;
    const std::string& getName() const override { return SERVICE_NAME; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }

    // Writes the text and a line feed to each output that is on: standard error, then the file (opened for
    // this line, appended, made private), then the shared text. False when the file cannot be written; the
    // shared text then misses the line.
    virtual bool logMessage(const std::string& text) const;
    // Saves the four settings; popState brings them back (the same shared text included).
    virtual bool pushState();
    // False, with nothing changed, when nothing was pushed.
    virtual bool popState();
    // The settings at creation: no text, no file, standard error off, threshold 0. The stack stays.
    virtual bool resetState();

    virtual const std::string& getLogFilePath() const { return fState.fLogFilePath; }
    virtual int32_t getLogLevel() const { return fState.fLogLevel; }
    virtual std::shared_ptr<std::string> getLogString() const { return fState.fLogString; }
    virtual bool getLogToStdErr() const { return fState.fLogToStdErr; }
    virtual bool setLogFilePath(const std::string& logFilePath);
    virtual bool setLogLevel(int32_t logLevel);
    // Keeps the caller's text, which then sees every line appended to it.
    virtual bool setLogString(std::shared_ptr<std::string> logString);
    virtual bool setLogToStdErr(bool logToStdErr);

private:
    ServiceLog() = default;

    std::vector<ServiceLogState> fStateStack;
    ServiceLogState fState;
    static std::shared_ptr<IObject> fInstance;
};

} // namespace Qvl
