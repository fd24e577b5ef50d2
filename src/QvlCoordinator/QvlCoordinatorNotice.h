// Notices between coordinators about the work one does for another: their message form and their reading.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qvl {

class IMessage;
class IObject;

// A notice is a message of opcode "none" addressed to a coordinator itself, its payload a Map that names the notice
// under "notice" and holds what it is about. Every coordinator drops messages of opcode "none" unread, so one that
// does not know a notice goes on as before. Those from the main coordinator ("holdOutput" and "releaseOutput" to a
// producer, "coordinatorEnded") and those to it ("whenEnded", a reader's own "holdOutput" and "releaseOutput") go
// straight from their sender to the coordinator they are for, never through a relay, and are believed only from the
// process that holds their sender's pid file, the writer of the connection they came on (InternalCoordinator::
// takeNotice).
//   - "holdOutput" / "releaseOutput", with "reader" (a coordinator name): from the main coordinator to a producer
//     of output for that reader. The main coordinator holds more for the reader than it should (the reader does not
//     keep up, or is stopped): the producer's served scripts whose text goes to the reader wait until it is let go.
//     From a reader to the main coordinator, naming itself: its own standard output does not take what comes for
//     it, and the main coordinator holds back the producers of its output as above until the reader lets them go.
//   - "outputHeld", with "reader": the producer's answer to "holdOutput", sent behind everything it had sent for
//     the reader until then: what comes after it for the reader was sent while it held back.
//   - "requestEnded", with "clientSessionId" and "clientSequenceNr": from a requester to the coordinator that serves
//     its request, which nobody waits for any more (it timed out): the served script ends.
//   - "whenEnded", with "coordinator" (a coordinator name) and "processId": from a requester to the main coordinator,
//     which carries its requests to that coordinator and their output and answers back. That process of the
//     coordinator has let go of its pid file while requests to it wait: the requester asks to be told once the
//     process has ended and the main coordinator holds nothing more of it.
//   - "coordinatorEnded", with "coordinator" and "processId": the main coordinator's answer, sent behind everything
//     of that process that it relays to the requester. The requests to that process that still wait then end. The
//     main coordinator also sends it unasked to a requester whose requests it wrote to that process, with
//     "requests", the List of their numbers: those of them that wait, also where the requester never learnt which
//     process took them, end as well. With "requestsWhole" true the List holds every request of the requester that
//     main wrote to that process and did not answer (it may then be missing, for none): a request the requester took
//     for that process's that is not in it was not taken by it, and goes on.
//   - "messagesDropped", with "reader" (the coordinator it goes to): from a coordinator that has begun to drop what
//     comes for that reader, which did not read what was held for it. The reader does nothing with it: it is written
//     after the drop began, so that its sender sees the reader read it, and the drop ends only then.
struct CoordinatorNotice {
    enum class Kind : uint8_t { NONE, HOLD_OUTPUT, OUTPUT_HELD, RELEASE_OUTPUT, REQUEST_ENDED, WHEN_ENDED,
                                COORDINATOR_ENDED, MESSAGES_DROPPED };

    Kind kind = Kind::NONE;
    std::string reader;
    std::string clientSessionId;
    int64_t clientSequenceNr = 0;
    std::string coordinator;
    uint32_t processId = 0;
    // "coordinatorEnded": the numbers of the requester's requests written to that process (empty when it carries
    // none).
    std::vector<int64_t> requests;
    // "coordinatorEnded": `requests` holds all of them.
    bool requestsWhole = false;

    // The notice as a message from this coordinator to the coordinator `to`; empty when it cannot be made.
    std::shared_ptr<IObject> toMessage(const std::string& to) const;
    // The notice a message carries; kind NONE for any other message.
    static CoordinatorNotice read(const IMessage& message);
    // Whether the message is a notice, by its opcode alone (cheap, for the paths every message takes).
    static bool isNotice(const IObject& messageObj);
    // The notice's name in its message ("holdOutput", ...); empty for NONE.
    static const char* nameOf(Kind kind);
};

} // namespace Qvl
