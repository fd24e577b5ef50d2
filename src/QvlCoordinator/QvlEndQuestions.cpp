// The main coordinator's questions after ended processes: taken within their bounds, one look a process.
#include "QvlCoordinator/QvlEndQuestions.h"

#include <algorithm>
#include <unordered_map>

namespace Qvl {

EndQuestions::Taken EndQuestions::ask(const std::string& requester, uint32_t requesterProcessId,
                                      const std::string& coordinator, uint32_t processId, bool processEnded) {
    return take(Question{requester, requesterProcessId, coordinator, processId, processEnded, true, {}});
}

EndQuestions::Taken EndQuestions::take(Question&& asked) {
    size_t ofRequester = 0;
    bool ended = asked.processEnded;
    for (Question& question : fQuestions) {
        if (question.processId == asked.processId && question.processEnded) ended = true;
        if (question.requester != asked.requester) continue;
        // One question stands for both when the same process asked or wrote them, or when both were asked (their
        // writers checked). What another process wrote under the requester's name is a question of its own, answered
        // only if that process holds the requester's pid file: it neither takes the requester's place nor adds numbers
        // to its question.
        if (question.coordinator == asked.coordinator && question.processId == asked.processId) {
            if (asked.requesterProcessId == question.requesterProcessId) {
                addNumbers(question, asked.requests);
                question.asked = question.asked || asked.asked;
                if (asked.processEnded && !question.processEnded) {
                    question.processEnded = true;
                    --fWaitingForProcess;
                }
                return Taken::ASKED_BEFORE;
            }
            if (question.asked && asked.asked) return Taken::ASKED_BEFORE;
        }
        ++ofRequester;
    }
    // A requester's own questions are bounded whatever they ask after (a real one asks after a few processes);
    // the table's bound is on the questions after processes that still run, so that every requester waiting on a
    // process that has ended gets in, however many they are.
    if (ofRequester >= MAX_PER_REQUESTER) return Taken::REQUESTER_FULL;
    if (!ended && fWaitingForProcess >= MAX_QUESTIONS) return Taken::TABLE_FULL;
    // A process already seen to end is not looked at again.
    asked.processEnded = ended;
    fQuestions.push_back(std::move(asked));
    if (!ended) ++fWaitingForProcess;
    return Taken::TAKEN;
}

void EndQuestions::addNumbers(Question& question, const std::vector<int64_t>& numbers) {
    for (const int64_t number : numbers) {
        if (std::find(question.requests.begin(), question.requests.end(), number) != question.requests.end()) continue;
        if (question.requests.size() >= MAX_NUMBERS) question.requests.erase(question.requests.begin());
        question.requests.push_back(number);
    }
}

void EndQuestions::relayed(const std::string& requester, uint32_t requesterProcessId, const std::string& coordinator,
                           uint32_t processId, int64_t number) {
    // The requester that wrote last is looked at first: one requester's requests come one after another.
    for (auto note = fRelayed.rbegin(); note != fRelayed.rend(); ++note) {
        if (note->processId != processId || note->requesterProcessId != requesterProcessId ||
            note->requester != requester || note->coordinator != coordinator) {
            continue;
        }
        std::vector<int64_t>& numbers = note->requests;
        if (!numbers.empty() && numbers.back() == number) return;
        if (numbers.size() >= MAX_NUMBERS) numbers.erase(numbers.begin());
        numbers.push_back(number);
        return;
    }
    if (fRelayed.size() >= MAX_RELAYED) fRelayed.erase(fRelayed.begin());
    fRelayed.push_back(Question{requester, requesterProcessId, coordinator, processId, false, false, {number}});
}

void EndQuestions::answered(const std::string& requester, const std::string& coordinator, int64_t number) {
    for (auto note = fRelayed.begin(); note != fRelayed.end(); ++note) {
        if (note->requester != requester || note->coordinator != coordinator) continue;
        std::vector<int64_t>& numbers = note->requests;
        const auto found = std::find(numbers.begin(), numbers.end(), number);
        if (found == numbers.end()) continue;
        numbers.erase(found);
        if (numbers.empty()) fRelayed.erase(note);
        return;
    }
}

bool EndQuestions::processLetGo(const std::string& coordinator, uint32_t processId, bool processEnded) {
    bool taken = false;
    const auto letGo = std::stable_partition(fRelayed.begin(), fRelayed.end(), [&](const Question& note) {
        return note.processId != processId || note.coordinator != coordinator;
    });
    for (auto note = letGo; note != fRelayed.end(); ++note) {
        note->processEnded = processEnded;
        const Taken answer = take(std::move(*note));
        if (answer == Taken::TAKEN || answer == Taken::ASKED_BEFORE) taken = true;
    }
    fRelayed.erase(letGo, fRelayed.end());
    return taken;
}

bool EndQuestions::isWaitingForUntoldProcess(const std::function<bool(uint32_t)>& isTold) const {
    if (fWaitingForProcess == 0) return false;
    return std::any_of(fQuestions.begin(), fQuestions.end(), [&isTold](const Question& question) {
        return !question.processEnded && !isTold(question.processId);
    });
}

void EndQuestions::lookAtProcesses(const std::function<bool(uint32_t)>& runs) {
    if (fQuestions.empty()) return;
    std::unordered_map<uint32_t, bool> looked;
    const auto running = [&](uint32_t processId) {
        const auto found = looked.find(processId);
        if (found != looked.end()) return found->second;
        ++fProcessLooks;
        const bool answer = runs(processId);
        looked.emplace(processId, answer);
        return answer;
    };
    for (Question& question : fQuestions) {
        if (question.processEnded || running(question.processId)) continue;
        question.processEnded = true;
        --fWaitingForProcess;
    }
    // A requester that has ended waits for nothing: its questions go unanswered.
    const auto gone = std::remove_if(fQuestions.begin(), fQuestions.end(), [&](const Question& question) {
        if (running(question.requesterProcessId)) return false;
        if (!question.processEnded) --fWaitingForProcess;
        return true;
    });
    fQuestions.erase(gone, fQuestions.end());
}

void EndQuestions::answerReady(const std::function<bool(uint32_t)>& allTaken,
                               const std::function<void(const Question&)>& answer) {
    if (fWaitingForProcess == fQuestions.size()) return;
    std::unordered_map<uint32_t, bool> looked;
    std::vector<Question> answered;
    const auto ready = std::stable_partition(fQuestions.begin(), fQuestions.end(), [&](const Question& question) {
        if (!question.processEnded) return true;
        const auto found = looked.find(question.processId);
        if (found != looked.end()) return !found->second;
        const bool taken = allTaken(question.processId);
        looked.emplace(question.processId, taken);
        return !taken;
    });
    answered.assign(std::make_move_iterator(ready), std::make_move_iterator(fQuestions.end()));
    fQuestions.erase(ready, fQuestions.end());
    for (const Question& question : answered) answer(question);
}

} // namespace Qvl
