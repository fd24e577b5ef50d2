// The watches of the ends of other coordinators' processes: each process this one has business with is told to end
// by a descriptor of its own, so that nothing looks at it while it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Qvl {

// A coordinator has business with a few other processes: the coordinator a request of its own waits at and the main
// coordinator that carries it, the requester of a script it serves, a sibling whose process it knows. Each of them is
// watched for as long as something holds its watch, by a descriptor that becomes readable when the process ends
// (Platform::openProcessHandle) in one readiness set, which the process's poller waits on: an end ends the event
// loop's sleep, and the scan of the siblings takes it (takeEnds) and looks at once. A coordinator holds its pid file
// from its start to its end, so a process watched under a coordinator's name holds that name's pid file until its
// watch tells its end. Where a process gets no descriptor (a kernel without them, or the descriptors running short:
// half of them are kept for connections), its holders look at it once a scan, as they would without a watch.
class ProcessEnds {
public:
    class Watch {
    public:
        Watch(uint32_t processId, std::string coordinatorName) :
            fProcessId(processId), fCoordinatorName(std::move(coordinatorName)) {}
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        uint32_t processId() const { return fProcessId; }
        const std::string& coordinatorName() const { return fCoordinatorName; }
        // Whether the end of the process is told by its descriptor (or was told already).
        bool isTold() const { return fFd >= 0 || fEnded; }
        // The process has ended, as its descriptor told when the ends were last taken.
        bool hasEnded() const { return fEnded; }
        // Whether the process has let go of the pid file of its coordinator: its end told, or, without a
        // descriptor, a look at the file (SiblingCoordinator::holdsPidFile).
        bool hasLetGo() const;

    private:
        friend class ProcessEnds;
        uint32_t fProcessId;
        std::string fCoordinatorName;
        int fFd = -1;
        bool fEnded = false;
    };
    using Ref = std::shared_ptr<Watch>;

    // The watch of the process of that coordinator: the one held already, or a new one, its descriptor opened. A
    // process that no longer exists is ended at once. Empty for the process id 0.
    static Ref watch(uint32_t processId, const std::string& coordinatorName);
    // The watch of a process for its end alone, whatever it is: the one held already under any name, or a new one
    // under no name (a process that holds no coordinator's pid file, whose watch stands for none). Empty for 0.
    static Ref watchEnd(uint32_t processId);
    // Reads the ends now: the watches of the processes that have ended tell it from here on (one read that finds
    // nothing while no watched process has ended). For a caller that must know before the next scan.
    static void lookForEnds();
    // Reads the ends when the poller has reported the set, or when `look` asks for a look anyway: true once after
    // one or more watched processes were seen to end (here or by lookForEnds). The scan of the siblings takes them.
    static bool takeEnds(bool look);
    // What the watches know of a process: it runs (a watch with its descriptor has not told its end), it has ended,
    // or nothing (no watch, or one without a descriptor).
    enum class Known : uint8_t { NOTHING, RUNS, ENDED };
    static Known lookUp(uint32_t processId);
    // Whether a watch whose descriptor has not told an end stands for the coordinator of that name: its process
    // holds that name's pid file.
    static bool isRunning(const std::string& coordinatorName);
    // The watches held, and those of them with a descriptor (tests).
    static size_t watchCount();
    static size_t toldCount();
    // Forgets the table and closes the set; the watches still held keep their descriptors until they go (tests).
    static void resetForTests();
};

} // namespace Qvl
