// The account of bad peer input: a throttle for each kind of fault, and the lines that tell the counts.
#include "QvlLogger/QvlPeerFaultLog.h"

#include "QvlLogger/QvlLogger.h"

namespace Qvl {

namespace {

struct Kind {
    // The level of its lines: a connection cut in the middle of a string may be a writer that was killed, and a
    // message a coordinator did not take from its writer leaves the coordinators' own work as it was.
    int32_t level;
    // What a count of one and of more is of.
    const char* one;
    const char* many;
};

constexpr Kind kKinds[PeerFaultLog::KIND_COUNT] = {
    {1, "line that was no message", "lines that were no message"},
    {1, "record shorter than a packet header", "records shorter than a packet header"},
    {1, "packet header that named another process", "packet headers that named another process"},
    {1, "packet out of the transport's format", "packets out of the transport's format"},
    {1, "string announced over the limit", "strings announced over the limit"},
    {2, "connection that ended in the middle of a string", "connections that ended in the middle of a string"},
    {2, "message that its writer may not send", "messages that their writers may not send"},
    {1, "message whose payload was not what its kind needs", "messages whose payload was not what their kind needs"},
    {1, "message of a kind its receiver does not take", "messages of a kind their receiver does not take"},
    // An answer may come after its request was given up and forgotten.
    {2, "message that named a request not known here", "messages that named a request not known here"},
};

// The throttle of each kind, and the process whose fault was counted last.
struct Account {
    LogThrottle throttles[PeerFaultLog::KIND_COUNT];
    uint32_t lastProcessIds[PeerFaultLog::KIND_COUNT] = {};
};

Account& account() {
    static Account instance;
    return instance;
}

size_t indexOf(PeerFault kind) { return static_cast<size_t>(kind); }

// The line at the kind's level, in the name of the function that logs it.
void logAt(int32_t level, const char* signature, const std::string& text) {
    if (level <= 1) Logger::logError(__FILE__, __LINE__, signature, text.c_str());
    else Logger::logWarning(__FILE__, __LINE__, signature, text.c_str());
}

} // namespace

bool PeerFaultLog::take(PeerFault kind, uint32_t processId, Clock::time_point now, uint64_t& heldBack) {
    const size_t index = indexOf(kind);
    account().lastProcessIds[index] = processId;
    return account().throttles[index].take(heldBack, now) && Logger::getLogLevel() >= kKinds[index].level;
}

void PeerFaultLog::write(PeerFault kind, const std::string& text, uint64_t heldBack) {
    logAt(kKinds[indexOf(kind)].level, QVL_SIGNATURE, text + LogThrottle::heldBackText(heldBack));
}

void PeerFaultLog::tellCount(PeerFault kind, const std::string& owner, uint64_t count) {
    const Kind& kindText = kKinds[indexOf(kind)];
    if (count == 0 || Logger::getLogLevel() < kindText.level) return;
    const std::string text = owner + ": " + std::to_string(count) + " more " +
                             (count == 1 ? kindText.one : kindText.many) +
                             " since the last line, the last from process " +
                             std::to_string(account().lastProcessIds[indexOf(kind)]);
    logAt(kindText.level, QVL_SIGNATURE, text);
}

void PeerFaultLog::tellDueAt(const std::string& owner, Clock::time_point now) {
    for (size_t index = 0; index < KIND_COUNT; ++index) {
        uint64_t heldBack = 0;
        if (account().throttles[index].takeHeldBack(heldBack, now)) {
            tellCount(static_cast<PeerFault>(index), owner, heldBack);
        }
    }
}

void PeerFaultLog::tellAll(const std::string& owner) {
    for (size_t index = 0; index < KIND_COUNT; ++index) {
        LogThrottle& throttle = account().throttles[index];
        tellCount(static_cast<PeerFault>(index), owner, throttle.heldBack());
        throttle.reset();
    }
}

bool PeerFaultLog::hasHeldBack() {
    for (const LogThrottle& throttle : account().throttles) {
        if (throttle.heldBack() != 0) return true;
    }
    return false;
}

uint64_t PeerFaultLog::heldBack(PeerFault kind) { return account().throttles[indexOf(kind)].heldBack(); }

void PeerFaultLog::resetForTests() { account() = Account(); }

} // namespace Qvl
