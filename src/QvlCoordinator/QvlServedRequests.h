// The scripts this coordinator serves for other coordinators of this machine, each with the requester it serves.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

class Task;

// A served script runs for as long as its requester waits for its answer, and no longer: one whose requester has
// ended (its process holds its pid file no more), or whose requester has told that it waits no more
// ("requestEnded": its request timed out), is ended with a note, and sends no answer. So a script that runs away
// for a client that was stopped with Ctrl-C or timed out does not keep its coordinator busy for good. The work of
// other requesters is not touched. A requester on another host is not watched: it has no pid file here.
class ServedRequests {
public:
    // `task` serves the request of that number and client session that the coordinator `requester` of this
    // machine sent. Its process is the one that holds the requester's pid file at the next scan, which looks it up
    // (and, while none holds it, at the scans for up to kLookScans scan intervals, in which a coordinator writes its
    // file again when it was taken from outside): the watch costs an evaluation no look at a file.
    void watch(const std::shared_ptr<Task>& task, const std::string& requester, const std::string& clientSessionId,
               int64_t clientSequenceNr);
    // Ends the served scripts whose requester has ended; the scan of the known siblings calls it. The requesters of
    // the scripts watched since the last scan are looked up first (once per pid file version).
    void endThoseOfEndedRequesters();
    // The requester waits for that request no more: its script ends.
    void requestEnded(const std::string& requester, const std::string& clientSessionId, int64_t clientSequenceNr);
    // Whether a script served for that requester has not found its requester's process yet: the first scan after it
    // began is still to come, or no process held the requester's pid file then and the search goes on. The answer's
    // way back to that requester stays known meanwhile.
    bool isLookingFor(const std::string& requester) const;
    // How many scan intervals a requester whose pid file no process holds is looked for before it is taken to have
    // ended.
    static constexpr int64_t kLookScans = 5;

private:
    struct Served {
        std::weak_ptr<Task> task;
        std::string requester;
        // Once looked up: 0 when no process held the requester's pid file then, nor until lookUntil; it has ended.
        uint32_t processId = 0;
        bool lookedUp = false;
        std::string clientSessionId;
        int64_t clientSequenceNr = 0;
        // Once looked up, the watch that tells the end of its process: nothing looks at it meanwhile.
        ProcessEnds::Ref watch;
        // Set when a look found no holder of the requester's pid file: a coordinator writes its file again within a
        // scan interval when it is taken from outside, so it is looked for at each scan until then.
        TaskClock::TimePoint lookUntil{};
    };
    // Ends the script with a note that says why, unless it has ended already.
    static void end(const Served& served, const char* why);
    // Forgets the scripts that have ended.
    void prune();

    std::vector<Served> fServed;
    // watch prunes once this many are watched (twice as many as were left at the last pruning, at least the
    // minimum).
    static constexpr size_t MIN_PRUNE_AT = 16;
    size_t fPruneAt = MIN_PRUNE_AT;
    SiblingCoordinator::ProcessLook fLastRequester;
};

} // namespace Qvl
