// The main coordinator's table of questions after ended processes: its bounds, one look a process at a scan however
// many questions wait for it, and the answers once a process has ended and all it sent has been taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QvlCoordinator/QvlEndQuestions.h"

namespace {

using Qvl::EndQuestions;

const std::string kPrefix = "net.quorvalen.coordinator.";

// The processes that run, as the looks find them, and what the looks and answers were.
struct World {
    std::set<uint32_t> running;
    std::set<uint32_t> allTaken;
    std::vector<uint32_t> looks;
    std::vector<std::string> answers;

    void look(EndQuestions& table) {
        table.lookAtProcesses([this](uint32_t processId) {
            looks.push_back(processId);
            return running.count(processId) != 0;
        });
    }
    void answer(EndQuestions& table) {
        table.answerReady([this](uint32_t processId) { return allTaken.count(processId) != 0; },
                          [this](const EndQuestions::Question& question) {
                              std::string line = question.requester + " " + question.coordinator + " " +
                                                 std::to_string(question.processId);
                              // A question made of relayed requests names its writer and its numbers.
                              if (!question.asked) line += " by " + std::to_string(question.requesterProcessId);
                              for (const int64_t number : question.requests) line += " #" + std::to_string(number);
                              answers.push_back(line);
                          });
    }
};

// What ask answers: a question once per requester and process, at most MAX_PER_REQUESTER of one requester, at most
// MAX_QUESTIONS in all after processes that still run; a full requester leaves room for the others. A question after a
// process that has ended is taken past the table's bound (every requester that waited on a coordinator that was
// killed asks after it, however many they are), never past its requester's.
TEST(EndQuestionsTest, BoundsPerRequesterAndInAll) {
    struct Case {
        const char* label;
        size_t requesters;  // each asks `each` questions, about processes of its own, before the last question
        size_t each;
        bool earlierEnded;          // the earlier questions are after processes that have ended
        const char* lastRequester;  // "r0": the first requester asks once more
        uint32_t lastProcessId;     // 1000 + n is the first requester's n-th question
        bool lastEnded;             // the last question is after a process that has ended
        EndQuestions::Taken taken;
        size_t sizeAfter;
    };
    const size_t perRequester = EndQuestions::MAX_PER_REQUESTER;
    const size_t fullTable = EndQuestions::MAX_QUESTIONS / perRequester;
    const size_t most = EndQuestions::MAX_QUESTIONS;
    using Taken = EndQuestions::Taken;
    const Case cases[] = {
        {"first question", 0, 0, false, "r0", 7, false, Taken::TAKEN, 1},
        {"same again", 1, 1, false, "r0", 1000, false, Taken::ASKED_BEFORE, 1},
        {"same again, ended", 1, 1, false, "r0", 1000, true, Taken::ASKED_BEFORE, 1},
        {"another process", 1, 1, false, "r0", 7, false, Taken::TAKEN, 2},
        {"same process, another requester", 2, 1, false, "r1", 1000, false, Taken::TAKEN, 3},
        {"requester full", 1, perRequester, false, "r0", 7, false, Taken::REQUESTER_FULL, perRequester},
        {"requester full, another has room", 1, perRequester, false, "r1", 7, false, Taken::TAKEN, perRequester + 1},
        {"requester full, after an ended process", 1, perRequester, false, "r0", 7, true, Taken::REQUESTER_FULL,
         perRequester},
        {"requester full of ended ones", 1, perRequester, true, "r0", 7, false, Taken::REQUESTER_FULL, perRequester},
        {"requester full of ended ones, after an ended process", 1, perRequester, true, "r0", 7, true,
         Taken::REQUESTER_FULL, perRequester},
        {"requester full of ended ones, another has room", 1, perRequester, true, "r1", 7, true, Taken::TAKEN,
         perRequester + 1},
        {"table full", fullTable, perRequester, false, "rnew", 7, false, Taken::TABLE_FULL, most},
        {"table full, after an ended process", fullTable, perRequester, false, "rnew", 7, true, Taken::TAKEN, most + 1},
        {"table full of ended ones", fullTable, perRequester, true, "rnew", 7, false, Taken::TAKEN, most + 1},
        {"requesters past the table, each after one ended process", most + 76, 1, true, "rnew", 1000, true,
         Taken::TAKEN, most + 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndQuestions table;
        for (size_t r = 0; r < c.requesters; ++r) {
            for (size_t n = 0; n < c.each; ++n) {
                // Many requesters after one process ask after the same one: that of the first requester.
                const uint32_t processId =
                    static_cast<uint32_t>(c.each == 1 && c.earlierEnded ? 1000 : 1000 * (r + 1) + n);
                ASSERT_EQ(table.ask("r" + std::to_string(r), 500 + r, kPrefix + "b", processId, c.earlierEnded),
                          Taken::TAKEN);
            }
        }
        EXPECT_EQ(table.ask(c.lastRequester, 499, kPrefix + "b", c.lastProcessId, c.lastEnded), c.taken);
        EXPECT_EQ(table.size(), c.sizeAfter);
    }
}

// Many questions after one process that has let go of its pid file and still runs, and after two others: each scan
// looks once at each process and each requester, however many questions wait; a process seen ended is not looked at
// again. Its questions are answered in the order they came once all it sent has been taken, and then the table waits
// for nothing.
TEST(EndQuestionsTest, OneLookAProcessAndAnswersOnceAllIsTaken) {
    EndQuestions table;
    World world;
    const uint32_t requesterA = 10, requesterB = 11, lingering = 20, killed = 21, quitting = 22;
    world.running = {requesterA, requesterB, lingering, quitting};
    for (size_t n = 0; n < EndQuestions::MAX_PER_REQUESTER; ++n) {
        ASSERT_EQ(table.ask("a", requesterA, kPrefix + "c" + std::to_string(n), lingering, false),
                  EndQuestions::Taken::TAKEN);
    }
    ASSERT_EQ(table.ask("b", requesterB, kPrefix + "k", killed, false), EndQuestions::Taken::TAKEN);
    ASSERT_EQ(table.ask("a", requesterA, kPrefix + "k", killed, false), EndQuestions::Taken::REQUESTER_FULL);
    ASSERT_EQ(table.ask("b", requesterB, kPrefix + "q", quitting, false), EndQuestions::Taken::TAKEN);
    EXPECT_TRUE(table.isWaitingForProcess());

    world.look(table);
    EXPECT_EQ(std::multiset<uint32_t>(world.looks.begin(), world.looks.end()),
              (std::multiset<uint32_t>{lingering, killed, quitting, requesterA, requesterB}));
    EXPECT_EQ(table.getProcessLooks(), 5u);
    // The killed process has ended, but its lines are not all taken yet.
    world.answer(table);
    EXPECT_TRUE(world.answers.empty());
    world.allTaken = {killed};
    world.answer(table);
    EXPECT_EQ(world.answers, std::vector<std::string>{"b " + kPrefix + "k 21"});
    world.answers.clear();

    // The quitting process ends; the next scan looks at the two that still wait, and at the requesters.
    world.running.erase(quitting);
    world.looks.clear();
    world.look(table);
    EXPECT_EQ(std::multiset<uint32_t>(world.looks.begin(), world.looks.end()),
              (std::multiset<uint32_t>{lingering, quitting, requesterA, requesterB}));
    world.allTaken.insert(quitting);
    world.answer(table);
    EXPECT_EQ(world.answers, std::vector<std::string>{"b " + kPrefix + "q 22"});
    world.answers.clear();

    // The lingering process ends: its 64 questions are answered in order.
    world.running.erase(lingering);
    world.allTaken.insert(lingering);
    world.look(table);
    EXPECT_FALSE(table.isWaitingForProcess());
    world.answer(table);
    ASSERT_EQ(world.answers.size(), EndQuestions::MAX_PER_REQUESTER);
    for (size_t n = 0; n < world.answers.size(); ++n) {
        EXPECT_EQ(world.answers[n], "a " + kPrefix + "c" + std::to_string(n) + " 20");
    }
    EXPECT_TRUE(table.empty());
    // An empty table looks at nothing.
    const uint64_t looks = table.getProcessLooks();
    world.look(table);
    EXPECT_EQ(table.getProcessLooks(), looks);
}

// The questions of a requester that has ended go unanswered at the next scan; the others stay.
TEST(EndQuestionsTest, QuestionsOfAnEndedRequesterGo) {
    EndQuestions table;
    World world;
    world.running = {10, 11, 20};
    ASSERT_EQ(table.ask("a", 10, kPrefix + "b", 20, false), EndQuestions::Taken::TAKEN);
    ASSERT_EQ(table.ask("b", 11, kPrefix + "b", 20, false), EndQuestions::Taken::TAKEN);
    world.running.erase(10);
    world.look(table);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.isWaitingForProcess());
    world.running.erase(20);
    world.allTaken = {20};
    world.look(table);
    world.answer(table);
    EXPECT_EQ(world.answers, std::vector<std::string>{"b " + kPrefix + "b 20"});
    EXPECT_TRUE(table.empty());
}

// The requests main wrote to a process are noted without a look at anything; once that process has let go of its pid
// file, each requester's note (one a writer: another process writing under the requester's name has its own) becomes
// a question with the numbers of its requests, merged into one the requester asked itself when the writer is the one
// that asked. The notes of another process stay notes.
TEST(EndQuestionsTest, RelayedRequestsBecomeQuestionsWhenTheirProcessLetsGo) {
    struct Case {
        const char* label;
        bool askedBefore;          // the requester "a" (process 10) asked after process 20 itself
        uint32_t writerOfSeven;    // the process that wrote request 7 under the name "a"
        bool ended;                // process 20 is seen ended as it lets go
        std::vector<std::string> answers;
    };
    const std::string b = kPrefix + "b";
    const Case cases[] = {
        {"notes only", false, 10, true, {"a " + b + " 20 by 10 #5 #6 #7", "c " + b + " 20 by 12 #1"}},
        {"notes only, ended at a scan", false, 10, false, {"a " + b + " 20 by 10 #5 #6 #7", "c " + b + " 20 by 12 #1"}},
        {"another writer under a's name", false, 66, true,
         {"a " + b + " 20 by 10 #5 #6", "c " + b + " 20 by 12 #1"}},
        {"asked before", true, 10, true, {"a " + b + " 20 #5 #6 #7", "c " + b + " 20 by 12 #1"}},
        {"asked before, another writer", true, 66, true, {"a " + b + " 20 #5 #6", "c " + b + " 20 by 12 #1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndQuestions table;
        World world;
        world.running = {10, 12, 66, 20, 30};
        if (c.askedBefore) {
            ASSERT_EQ(table.ask("a", 10, b, 20, false), EndQuestions::Taken::TAKEN);
        }
        table.relayed("a", 10, b, 20, 5);
        table.relayed("a", 10, b, 20, 6);
        table.relayed("a", 10, b, 20, 6);
        table.relayed("c", 12, b, 20, 1);
        table.relayed("a", c.writerOfSeven, b, 20, 7);
        // Another process of b, and the same process id under another name: not this one's.
        table.relayed("a", 10, b, 30, 8);
        table.relayed("a", 10, kPrefix + "x", 20, 9);
        EXPECT_EQ(table.size(), c.askedBefore ? 1u : 0u);
        EXPECT_EQ(table.getProcessLooks(), 0u);
        EXPECT_TRUE(table.processLetGo(b, 20, c.ended));
        EXPECT_EQ(table.getRelayed().size(), 2u);
        if (!c.ended) {
            // Not answered before it is seen ended.
            world.allTaken = {20};
            world.answer(table);
            EXPECT_TRUE(world.answers.empty());
            world.running.erase(20);
            world.look(table);
        }
        world.allTaken = {20};
        world.answer(table);
        // What another process wrote under a's name is a question of its own, which the caller answers only if that
        // process holds a's pid file.
        std::vector<std::string> expected = c.answers;
        if (c.writerOfSeven == 66) expected.push_back("a " + b + " 20 by 66 #7");
        EXPECT_EQ(world.answers, expected);
        EXPECT_FALSE(table.processLetGo(b, 20, true));
    }
}

// An answer written to its requester takes its request's number out of the requester's note for that coordinator;
// a note left without a number goes, and its process letting go then tells that requester nothing. Before, every
// requester that had ever had an answer from a process was told of its end.
TEST(EndQuestionsTest, AnsweredRequestsLeaveTheirNotes) {
    const std::string b = kPrefix + "b";
    EndQuestions table;
    table.relayed("a", 10, b, 20, 5);
    table.relayed("a", 10, b, 20, 6);
    table.relayed("c", 12, b, 20, 1);
    table.answered("a", b, 5);
    table.answered("c", b, 1);
    // Another requester's number, and another coordinator's answer of the same number: nothing goes.
    table.answered("c", b, 6);
    table.answered("a", kPrefix + "x", 6);
    ASSERT_EQ(table.getRelayed().size(), 1u);
    EXPECT_EQ(table.getRelayed().front().numbers(), std::vector<int64_t>{6});
    EXPECT_TRUE(table.processLetGo(b, 20, true));
    World world;
    world.running = {10, 12};
    world.allTaken = {20};
    world.answer(table);
    EXPECT_EQ(world.answers, std::vector<std::string>{"a " + b + " 20 by 10 #6"});
    // Every request answered: the process's end tells nobody.
    table.relayed("a", 10, b, 21, 7);
    table.answered("a", b, 7);
    EXPECT_TRUE(table.getRelayed().empty());
    EXPECT_FALSE(table.processLetGo(b, 21, true));
}

// A note holds the numbers of the requests written to a process and not answered, in runs of consecutive numbers,
// whatever order they were written and answered in; the answer to a question after that process carries the last
// MAX_NUMBERS of them and says whether they are all. Before, the note kept the last MAX_NUMBERS written, answered or
// not: 70 written last first kept 64..1, and 60 answered of them took places that 65..70 should have.
TEST(EndQuestionsTest, NotesHoldTheUnansweredRequests) {
    const std::string b = kPrefix + "b";
    const auto range = [](int64_t first, int64_t last) {
        std::vector<int64_t> numbers;
        for (int64_t number = first; number <= last; ++number) numbers.push_back(number);
        return numbers;
    };
    struct Case {
        const char* label;
        std::vector<int64_t> written;   // in this order
        std::vector<int64_t> answered;  // in this order, after all were written
        std::vector<int64_t> told;
        bool whole;
    };
    std::vector<int64_t> lastFirst = range(1, 70);
    std::reverse(lastFirst.begin(), lastFirst.end());
    std::vector<int64_t> everyOther;
    for (int64_t number = 1; number <= 2 * static_cast<int64_t>(EndQuestions::MAX_SPANS) + 4; number += 2) {
        everyOther.push_back(number);
    }
    const Case cases[] = {
        {"none answered", range(1, 10), {}, range(1, 10), true},
        {"written last first, 60 answered", lastFirst, range(1, 60), range(61, 70), true},
        {"answered in the middle of a run", range(1, 10), {5, 6, 2}, {1, 3, 4, 7, 8, 9, 10}, true},
        {"more than are told", lastFirst, {}, range(7, 70), false},
        {"more runs than a note keeps", everyOther, {}, std::vector<int64_t>(everyOther.end() - 64, everyOther.end()),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EndQuestions table;
        for (const int64_t number : c.written) table.relayed("a", 10, b, 20, number);
        for (const int64_t number : c.answered) table.answered("a", b, number);
        ASSERT_EQ(table.ask("a", 10, b, 20, true), EndQuestions::Taken::TAKEN);
        std::vector<int64_t> told;
        bool whole = false;
        size_t answers = 0;
        table.answerReady([](uint32_t) { return true; }, [&](const EndQuestions::Question& question) {
            told = question.requests;
            whole = question.whole;
            ++answers;
        });
        EXPECT_EQ(answers, 1u);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(whole, c.whole);
        EXPECT_TRUE(table.getRelayed().empty());
    }
    // A question after a process of which a note went for the bound on notes cannot say that its numbers are all.
    EndQuestions table;
    table.relayed("a", 10, b, 30, 1);
    for (size_t r = 0; r < EndQuestions::MAX_RELAYED; ++r) table.relayed("r" + std::to_string(r), 100, b, 31, 1);
    ASSERT_EQ(table.ask("a", 10, b, 30, true), EndQuestions::Taken::TAKEN);
    ASSERT_EQ(table.ask("q", 11, b, 32, true), EndQuestions::Taken::TAKEN);
    std::vector<std::pair<uint32_t, bool>> answers;
    table.answerReady([](uint32_t) { return true; }, [&](const EndQuestions::Question& question) {
        answers.emplace_back(question.processId, question.whole);
        EXPECT_TRUE(question.requests.empty());
    });
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{30, false}, {32, true}}));
}

// A note keeps the numbers of its requester's last MAX_NUMBERS requests; the notes are at most MAX_RELAYED, the
// oldest going first; and the questions made of them keep the bounds of the asked ones.
TEST(EndQuestionsTest, RelayedNotesAreBounded) {
    const std::string b = kPrefix + "b";
    EndQuestions table;
    const int64_t many = static_cast<int64_t>(EndQuestions::MAX_NUMBERS) + 10;
    for (int64_t number = 1; number <= many; ++number) table.relayed("a", 10, b, 20, number);
    for (size_t r = 0; r < EndQuestions::MAX_RELAYED; ++r) table.relayed("r" + std::to_string(r), 100, b, 21, 1);
    EXPECT_EQ(table.getRelayed().size(), EndQuestions::MAX_RELAYED);
    // The note of "a" was the oldest: it went.
    EXPECT_FALSE(table.processLetGo(b, 20, true));
    table.relayed("a", 10, b, 22, 1);
    for (int64_t number = 1; number <= many; ++number) table.relayed("a", 10, b, 23, number);
    EXPECT_TRUE(table.processLetGo(b, 23, true));
    World world;
    world.running = {10};
    world.allTaken = {23};
    std::vector<int64_t> numbers;
    table.answerReady([&](uint32_t processId) { return world.allTaken.count(processId) != 0; },
                      [&](const EndQuestions::Question& question) { numbers = question.requests; });
    ASSERT_EQ(numbers.size(), EndQuestions::MAX_NUMBERS);
    EXPECT_EQ(numbers.front(), many - static_cast<int64_t>(EndQuestions::MAX_NUMBERS) + 1);
    EXPECT_EQ(numbers.back(), many);
    // The notes of processes that run, past the table's bound on questions after running processes: those that do not
    // fit are left out.
    EndQuestions full;
    for (size_t r = 0; r < EndQuestions::MAX_QUESTIONS; ++r) {
        ASSERT_EQ(full.ask("q" + std::to_string(r), 200, b, 40, false), EndQuestions::Taken::TAKEN);
    }
    full.relayed("late", 300, b, 41, 1);
    EXPECT_FALSE(full.processLetGo(b, 41, false));
    full.relayed("late", 300, b, 42, 1);
    EXPECT_TRUE(full.processLetGo(b, 42, true));
    EXPECT_EQ(full.size(), EndQuestions::MAX_QUESTIONS + 1);
}

} // namespace
