// The log service.
#include "QvlService/QvlServiceLog.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"

namespace Qvl {

// Turns log messages into lines of text. receiveMessage maps the opcode to a threshold, compares
// that with the current level and passes the payload to logMessage, which appends it to the
// outputs that are on. Both work from fState, which the setters change one field at a time and
// pushState, popState and resetState handle as a whole.
const std::string ServiceLog::TYPENAME = "ServiceLog";
const std::string ServiceLog::SERVICE_NAME = "net.quorvalen.service.log";
std::shared_ptr<IObject> ServiceLog::fInstance;

namespace {
// The threshold a log opcode needs; 0 for an opcode that is no log opcode.
int32_t thresholdOf(OpCode opCode) {
    // The more detailed the message, the higher its number: at level 2, LOG_WARNING (2) and
    // LOG_ERROR (1) are written, while LOG_NOTE (3) and LOG_TRACE (4) are dropped.
    switch (opCode) {
    case OpCode::LOG_TRACE:
        return 4;
    case OpCode::LOG_NOTE:
        return 3;
    case OpCode::LOG_WARNING:
        return 2;
    case OpCode::LOG_ERROR:
        return 1;
    default:
        return 0;
    }
}
} // namespace

std::shared_ptr<IObject> ServiceLog::factory() {
    // The lambda stands inside a member function and so may call the private constructor.
    return singletonFactory(
        fInstance, []() -> Service_abstract* { return new ServiceLog(); },
        QVL_SANITY_CHECK_TEXT("serviceLog->attachToParent(internalCoordinator)"));
}

bool ServiceLog::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, ServiceLog, factory)
}

bool ServiceLog::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ReceivedMessage received;
        if (!receiveMessagePrologue(messageObj, received)) QVL_LEAVE
        const OpCode opCode = received.message->getOpCode();
        const int32_t threshold = thresholdOf(opCode);
        // Has to be tested before the level: at level 0 the comparison 0 >= 0 would hold, and the
        // payload of a message of another kind would be logged.
        if (threshold == 0) {
            Message::notePeerFault(PeerFault::UNKNOWN_KIND, *received.message, "which the log service does not take");
        } else if (fState.fLogLevel >= threshold) {
            logMessage(received.message->getPayloadStr());
        }
        // Reached for written, dropped and unknown messages alike, and the result of logMessage is
        // not looked at: true does not mean that a line was written.
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLog::logMessage(const std::string& text) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::string line = text + "\n";
        if (fState.fLogToStdErr) Platform::writeStandardError(line);
        if (!fState.fLogFilePath.empty()) {
            Platform::FileHandle* logFile = nullptr;
            SANITY_CHECK(Platform::openFile(fState.fLogFilePath, Platform::FileOpenMode::Append, logFile, LOG_FILE_MODE) == 0);
            // Both results are kept and checked only after the close, because a failing check
            // leaves the block and would skip closeFile.
            const bool written = Platform::writeBlock(logFile, line) == 1;
            const bool closed = Platform::closeFile(logFile);
            SANITY_CHECK(written && closed);
        }
        if (fState.fLogString) *fState.fLogString += line;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLog::pushState() {
    // The copy shares the log text through its pointer, so lines written after the push stay in
    // that text after popState.
    fStateStack.push_back(fState);
    return true;
}

bool ServiceLog::popState() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fStateStack.empty());
        // Moved out first, since pop_back destroys the entry.
        fState = std::move(fStateStack.back());
        fStateStack.pop_back();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceLog::resetState() {
    fState = ServiceLogState();
    return true;
}

bool ServiceLog::setLogFilePath(const std::string& logFilePath) {
    fState.fLogFilePath = logFilePath;
    return true;
}

bool ServiceLog::setLogLevel(int32_t logLevel) {
    fState.fLogLevel = logLevel;
    return true;
}

bool ServiceLog::setLogString(std::shared_ptr<std::string> logString) {
    fState.fLogString = std::move(logString);
    return true;
}

bool ServiceLog::setLogToStdErr(bool logToStdErr) {
    fState.fLogToStdErr = logToStdErr;
    return true;
}

} // namespace Qvl
