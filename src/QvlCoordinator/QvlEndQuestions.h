// The main coordinator's table of the questions other coordinators ask after ended processes ("whenEnded"), with its
// bounds and the looks at the processes it waits for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qvl {

// A requester that saw a process of another coordinator let go of its pid file while requests to it wait asks the
// main coordinator, which relays that process's output and answers, to tell it once the process has ended and
// everything it sent has been taken (CoordinatorNotice "whenEnded", answered with "coordinatorEnded"). The caller
// takes a question only from the requester itself (the writer of the connection holds the requester's pid file) and
// only after a process that holds its pid file no more, as a requester asks; so every question waits for a process on
// its way out, and a made-up requester never gets in. A question after a process that has ended is answered as soon
// as the own pipe has taken what it sent, and is taken however many requesters ask after it (a thousand clients
// waiting on one coordinator that is killed): the table's bound is on the questions after processes that still run,
// which a requester's mistake or a made-up process could keep waiting for good, and each requester's bound on all its
// questions, so that one requester cannot make the table long whatever it asks after. What a question waiting costs:
// one look at each process the table waits for, not one per question, at each scan of the siblings
// (lookAtProcesses), and one look at each ended process's lines at a messaging step (answerReady).
//
// A requester does not always know which process took its request: one made while no process of the coordinator ran
// (the main coordinator launches it for the request) is taken by a process the requester may never see, when it ends
// before anything of it reached the requester; and one made as a process let go of its pid file may be taken by the
// next process, which the main coordinator launches for it. So the main coordinator notes, for each request it has
// written to a process of a coordinator, the requester and the request's number (relayed); nothing is looked at for
// them while the process runs, and a request's number goes from its note when its answer is written to the requester
// (answered). Once that process has let go of its pid file (processLetGo), each requester's note that holds a number
// becomes a question as though it had asked, carrying the numbers of its requests that process took and did not
// answer: its answer ends exactly those. The answer to a question a requester asked carries them too, and says
// whether they are all (`whole`): then a request of the requester that is not among them was not taken by that
// process (the main coordinator still holds it, or wrote it to the next one) and goes on.
class EndQuestions {
public:
    struct Question {
        std::string requester;
        // The requester's process, the writer of its question.
        uint32_t requesterProcessId = 0;
        std::string coordinator;
        uint32_t processId = 0;
        // Seen to have ended (or not to run as this user's).
        bool processEnded = false;
        // Asked by the requester, whose writer was checked then; false for one made of the requests relayed to the
        // process, whose writer is checked before it is answered.
        bool asked = true;
        // The numbers of the requester's requests written to the process and not answered (the last MAX_NUMBERS of
        // them, in ascending order).
        std::vector<int64_t> requests;
        // Whether `requests` holds every one of them: no note of that process was dropped for the bounds, and none
        // held more than MAX_NUMBERS numbers.
        bool whole = true;
    };
    // A run of consecutive request numbers written to a process and not answered: a requester numbers its requests
    // one after another, so that those it sends to one process while none is answered are one run.
    struct Span {
        int64_t first = 0;
        int64_t last = 0;
    };
    // What the main coordinator notes of a requester's requests written to one process of a coordinator.
    struct Note {
        std::string requester;
        uint32_t requesterProcessId = 0;
        std::string coordinator;
        uint32_t processId = 0;
        // Ascending, apart (no two runs touch), at most MAX_SPANS of them.
        std::vector<Span> spans;
        // A run went for the bound.
        bool lost = false;
        // The numbers the runs hold, in ascending order (tests).
        std::vector<int64_t> numbers() const;
    };
    enum class Taken : uint8_t {
        TAKEN,
        ASKED_BEFORE,    // the requester asked after that process before: one question stands for both
        REQUESTER_FULL,  // the requester has MAX_PER_REQUESTER questions waiting
        TABLE_FULL,      // the table holds MAX_QUESTIONS waiting for processes that run
    };
    // A requester asks after each process of a coordinator it waits for once, and only once that process has let go
    // of its pid file, on its way out: more than this many questions at a time is no requester's, and one
    // requester's questions cannot crowd out the others'.
    static constexpr size_t MAX_PER_REQUESTER = 64;
    static constexpr size_t MAX_QUESTIONS = 1024;
    // The notes of requests written to processes that run: at most this many requesters and processes (the oldest
    // note goes first, most likely one of a requester that has ended), each with the numbers of the requests that
    // wait for their answers in at most MAX_SPANS runs (the runs of the lowest numbers go first). A process's end
    // tells a requester the last MAX_NUMBERS of them: an answered request takes no place.
    static constexpr size_t MAX_RELAYED = 1024;
    static constexpr size_t MAX_SPANS = 64;
    static constexpr size_t MAX_NUMBERS = 64;

    // `processEnded`: the caller has seen that the process no longer runs (the question is taken past the table's
    // bound).
    Taken ask(const std::string& requester, uint32_t requesterProcessId, const std::string& coordinator,
              uint32_t processId, bool processEnded);
    // The request of that number, of the requester whose process wrote it, has been written to that process of the
    // coordinator: noted, without a look at anything.
    void relayed(const std::string& requester, uint32_t requesterProcessId, const std::string& coordinator,
                 uint32_t processId, int64_t number);
    // The answer to the request of that number of the requester has been written to it from the coordinator: the
    // number goes from the requester's notes of requests written to that coordinator, and a note left without one
    // goes.
    void answered(const std::string& requester, const std::string& coordinator, int64_t number);
    // That process of the coordinator has let go of its pid file (`processEnded`: and is seen to have ended): the
    // notes of the requests written to it become questions within the bounds of ask (one a requester asked after
    // it takes their numbers). Whether a question was made or took numbers.
    bool processLetGo(const std::string& coordinator, uint32_t processId, bool processEnded);
    // Looks once at each process that a question waits for and that has not been seen to end, and at each
    // requester's process (`runs`: whether the process runs); the questions of a requester that has ended go.
    void lookAtProcesses(const std::function<bool(uint32_t)>& runs);
    // For each process seen ended of which the own pipe has taken everything (`allTaken`, asked once a process),
    // `answer` is called for each question after it, in the order they came, and the question goes. A note of the
    // same requester and process still kept (the process has not been seen to let go yet) goes into the answer.
    void answerReady(const std::function<bool(uint32_t)>& allTaken, const std::function<void(const Question&)>& answer);
    bool empty() const { return fQuestions.empty(); }
    size_t size() const { return fQuestions.size(); }
    // Whether a question waits for a process not yet seen to end: the scans of the siblings look at it then.
    bool isWaitingForProcess() const { return fWaitingForProcess != 0; }
    // Whether a question waits for a process not yet seen to end whose end nothing tells (`isTold` false for it): the
    // scans of the siblings look at it on their timer then; the others wake the process when they end.
    bool isWaitingForUntoldProcess(const std::function<bool(uint32_t)>& isTold) const;
    // The looks at processes made so far (tests).
    uint64_t getProcessLooks() const { return fProcessLooks; }

    // The notes of relayed requests kept, oldest first (tests).
    const std::vector<Note>& getRelayed() const { return fRelayed; }

private:
    // Adds the numbers to the question's, keeping the last (highest) MAX_NUMBERS; one left out makes it not whole.
    static void addNumbers(Question& question, const std::vector<int64_t>& numbers);
    // Moves what the note holds into the question: its last MAX_NUMBERS numbers, and whether it held them all.
    static void takeNote(Question& question, Note&& note);
    // Takes a number in or out of the note's runs; a run that goes for the bound marks the note as lost.
    static void addToSpans(Note& note, int64_t number);
    static bool removeFromSpans(Note& note, int64_t number);
    // The questions' answers say `whole` only where no note of that process went for the bound on notes.
    void noteLost(uint32_t processId);
    bool isLost(uint32_t processId) const;
    Taken take(Question&& question);

    std::vector<Question> fQuestions;
    // The notes of requests written to processes that run, oldest first.
    std::vector<Note> fRelayed;
    // The processes of which a note went for the bound on notes, the latest MAX_RELAYED.
    std::vector<uint32_t> fLostProcesses;
    // The questions whose process has not been seen to end.
    size_t fWaitingForProcess = 0;
    uint64_t fProcessLooks = 0;
};

} // namespace Qvl
