// The main coordinator's questions after ended processes: taken within their bounds, one look a process.
#include "QvlCoordinator/QvlEndQuestions.h"

#include <algorithm>
#include <unordered_map>

namespace Qvl {

EndQuestions::Taken EndQuestions::ask(const std::string& requester, uint32_t requesterProcessId,
                                      const std::string& coordinator, uint32_t processId, bool processEnded) {
    size_t ofRequester = 0;
    bool ended = processEnded;
    for (const Question& question : fQuestions) {
        if (question.processId == processId && question.processEnded) ended = true;
        if (question.requester != requester) continue;
        if (question.coordinator == coordinator && question.processId == processId) return Taken::ASKED_BEFORE;
        ++ofRequester;
    }
    // A requester's own questions are bounded whatever they ask after (a real one asks after a few processes);
    // the table's bound is on the questions after processes that still run, so that every requester waiting on a
    // process that has ended gets in, however many they are.
    if (ofRequester >= MAX_PER_REQUESTER) return Taken::REQUESTER_FULL;
    if (!ended && fWaitingForProcess >= MAX_QUESTIONS) return Taken::TABLE_FULL;
    // A process already seen to end is not looked at again.
    fQuestions.push_back(Question{requester, requesterProcessId, coordinator, processId, ended});
    if (!ended) ++fWaitingForProcess;
    return Taken::TAKEN;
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
