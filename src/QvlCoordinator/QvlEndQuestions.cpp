// The main coordinator's questions after ended processes: taken within their bounds, one look a process.
#include "QvlCoordinator/QvlEndQuestions.h"

#include <algorithm>
#include <unordered_map>

namespace Qvl {

EndQuestions::Taken EndQuestions::ask(const std::string& requester, uint32_t requesterProcessId,
                                      const std::string& coordinator, uint32_t processId, bool processEnded) {
    return take(Question{requester, requesterProcessId, coordinator, processId, processEnded, true, {}, true});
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
                question.whole = question.whole && asked.whole;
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
    std::vector<int64_t>& kept = question.requests;
    for (const int64_t number : numbers) {
        const auto at = std::lower_bound(kept.begin(), kept.end(), number);
        if (at != kept.end() && *at == number) continue;
        kept.insert(at, number);
    }
    if (kept.size() <= MAX_NUMBERS) return;
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(MAX_NUMBERS));
    question.whole = false;
}

std::vector<int64_t> EndQuestions::Note::numbers() const {
    std::vector<int64_t> all;
    for (const Span& span : spans) {
        for (int64_t number = span.first; number <= span.last; ++number) all.push_back(number);
    }
    return all;
}

void EndQuestions::takeNote(Question& question, Note&& note) {
    // The last MAX_NUMBERS numbers, from the highest run down.
    std::vector<int64_t> last;
    bool more = false;
    for (auto span = note.spans.rbegin(); span != note.spans.rend() && !more; ++span) {
        for (int64_t number = span->last; number >= span->first; --number) {
            if (last.size() == MAX_NUMBERS) {
                more = true;
                break;
            }
            last.push_back(number);
        }
    }
    std::reverse(last.begin(), last.end());
    addNumbers(question, last);
    if (more || note.lost) question.whole = false;
}

void EndQuestions::addToSpans(Note& note, int64_t number) {
    std::vector<Span>& spans = note.spans;
    // The first run that ends at the number or after it, or just before it.
    auto at = std::lower_bound(spans.begin(), spans.end(), number,
                               [](const Span& span, int64_t value) { return span.last < value - 1; });
    if (at != spans.end() && at->first <= number + 1) {
        if (number >= at->first && number <= at->last) return;
        if (number == at->last + 1) {
            at->last = number;
            const auto next = at + 1;
            if (next != spans.end() && next->first == number + 1) {
                at->last = next->last;
                spans.erase(next);
            }
        } else {
            at->first = number;
        }
        return;
    }
    spans.insert(at, Span{number, number});
    if (spans.size() <= MAX_SPANS) return;
    spans.erase(spans.begin());
    note.lost = true;
}

bool EndQuestions::removeFromSpans(Note& note, int64_t number) {
    std::vector<Span>& spans = note.spans;
    const auto at = std::lower_bound(spans.begin(), spans.end(), number,
                                     [](const Span& span, int64_t value) { return span.last < value; });
    if (at == spans.end() || at->first > number) return false;
    if (at->first == at->last) {
        spans.erase(at);
    } else if (number == at->first) {
        ++at->first;
    } else if (number == at->last) {
        --at->last;
    } else {
        const Span after{number + 1, at->last};
        at->last = number - 1;
        spans.insert(at + 1, after);
        if (spans.size() > MAX_SPANS) {
            spans.erase(spans.begin());
            note.lost = true;
        }
    }
    return true;
}

void EndQuestions::noteLost(uint32_t processId) {
    if (isLost(processId)) return;
    if (fLostProcesses.size() >= MAX_RELAYED) fLostProcesses.erase(fLostProcesses.begin());
    fLostProcesses.push_back(processId);
}

bool EndQuestions::isLost(uint32_t processId) const {
    return std::find(fLostProcesses.begin(), fLostProcesses.end(), processId) != fLostProcesses.end();
}

void EndQuestions::relayed(const std::string& requester, uint32_t requesterProcessId, const std::string& coordinator,
                           uint32_t processId, int64_t number) {
    // The requester that wrote last is looked at first: one requester's requests come one after another.
    for (auto note = fRelayed.rbegin(); note != fRelayed.rend(); ++note) {
        if (note->processId != processId || note->requesterProcessId != requesterProcessId ||
            note->requester != requester || note->coordinator != coordinator) {
            continue;
        }
        addToSpans(*note, number);
        return;
    }
    if (fRelayed.size() >= MAX_RELAYED) {
        noteLost(fRelayed.front().processId);
        fRelayed.erase(fRelayed.begin());
    }
    fRelayed.push_back(Note{requester, requesterProcessId, coordinator, processId, {Span{number, number}}, false});
}

void EndQuestions::answered(const std::string& requester, const std::string& coordinator, int64_t number) {
    for (auto note = fRelayed.begin(); note != fRelayed.end(); ++note) {
        if (note->requester != requester || note->coordinator != coordinator) continue;
        if (!removeFromSpans(*note, number)) continue;
        if (note->spans.empty()) fRelayed.erase(note);
        return;
    }
}

bool EndQuestions::processLetGo(const std::string& coordinator, uint32_t processId, bool processEnded) {
    bool taken = false;
    const auto letGo = std::stable_partition(fRelayed.begin(), fRelayed.end(), [&](const Note& note) {
        return note.processId != processId || note.coordinator != coordinator;
    });
    for (auto note = letGo; note != fRelayed.end(); ++note) {
        Question question{note->requester, note->requesterProcessId, coordinator, processId, processEnded, false, {}};
        takeNote(question, std::move(*note));
        const Taken answer = take(std::move(question));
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
    for (Question& question : answered) {
        // The requests written to the process before its end that its letting go has not made a question of yet (the
        // requester saw it first): the answer carries them, which the requester may not know it took.
        const auto kept = std::stable_partition(fRelayed.begin(), fRelayed.end(), [&](const Note& note) {
            return note.processId != question.processId || note.requesterProcessId != question.requesterProcessId ||
                   note.requester != question.requester || note.coordinator != question.coordinator;
        });
        for (auto note = kept; note != fRelayed.end(); ++note) takeNote(question, std::move(*note));
        fRelayed.erase(kept, fRelayed.end());
        if (isLost(question.processId)) question.whole = false;
        answer(question);
    }
}

} // namespace Qvl
