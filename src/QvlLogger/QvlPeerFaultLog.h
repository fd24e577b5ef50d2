// The account of bad input from peers: what another process of the user sent on a pipe that the transport, the
// intake or the receiver of a message cannot take. However many connections it comes on, it makes a bounded number of log lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlLogger/QvlLogThrottle.h"

namespace Qvl {

// The kinds of bad peer input, each with a line and a count of its own.
enum class PeerFault : uint8_t {
    // A whole line that is no message, or a message this coordinator does not take from a peer.
    NO_MESSAGE,
    // A record shorter than a packet header.
    SHORT_PACKET,
    // A packet header that names another process than the writer the system names.
    FOREIGN_PROCESS_ID,
    // A packet out of the transport's format: a body length other than the record's, no room for a string's
    // length, a packet out of its string's sequence, more bytes than the string announced.
    BROKEN_PACKET,
    // A string announced longer than the transport carries.
    OVERSIZE_STRING,
    // A connection that its writer ended in the middle of a string.
    CUT_STRING,
    // A message under the name of a coordinator whose process did not write it (and that no main coordinator
    // relayed), or a notice that its writer may not give.
    NOT_ITS_WRITER,
    // A message whose payload is not what its kind needs: no text for an output text, no Map, or a field missing or
    // of another type.
    BAD_PAYLOAD,
    // A message of a kind that its receiver does not take, an opcode unknown among them.
    UNKNOWN_KIND,
    // A message that names a request or a callback this coordinator does not have: an answer to no request of this
    // run that waits, a data request for a callback id not registered.
    UNKNOWN_REQUEST,
};

// The first fault of each kind in a run is logged with what it was; the later ones are counted, and each kind
// logs at most one line a minute (the fault then due, or the count alone once the faults have stopped), with the
// count of those held back since its last line. What is still held back is told when the pipe closes. None of
// these is a failed check: the input was the peer's fault, and the reader that found it returned an empty result.
class PeerFaultLog {
public:
    using Clock = LogThrottle::Clock;
    static constexpr size_t KIND_COUNT = 10;

    // Counts one fault of the kind from the process. When its line is due, `describe()` gives the text of this
    // fault, the coordinator's name first; it is called only then.
    template <typename Describe>
    static void note(PeerFault kind, uint32_t processId, Describe&& describe) {
        noteAt(kind, processId, Clock::now(), describe);
    }
    template <typename Describe>
    static void noteAt(PeerFault kind, uint32_t processId, Clock::time_point now, Describe&& describe) {
        uint64_t heldBack = 0;
        if (take(kind, processId, now, heldBack)) write(kind, describe(), heldBack);
    }
    // Logs the count of each kind whose faults were held back and whose line is due now; `owner` (the
    // coordinator's name) begins the line.
    static void tellDue(const std::string& owner) { tellDueAt(owner, Clock::now()); }
    static void tellDueAt(const std::string& owner, Clock::time_point now);
    // Logs every count held back, due or not, and starts over: the next fault of a kind is logged at once.
    static void tellAll(const std::string& owner);
    // Whether any kind holds back faults not told yet.
    static bool hasHeldBack();
    // The faults of the kind held back since its last line.
    static uint64_t heldBack(PeerFault kind);
    // Forgets every count and line.
    static void resetForTests();

private:
    // Counts the fault; true when its line is due and the log level lets it through.
    static bool take(PeerFault kind, uint32_t processId, Clock::time_point now, uint64_t& heldBack);
    static void write(PeerFault kind, const std::string& text, uint64_t heldBack);
    static void tellCount(PeerFault kind, const std::string& owner, uint64_t count);
};

} // namespace Qvl
