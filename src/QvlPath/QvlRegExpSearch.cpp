// The search of a compiled regular expression in a text: the automaton run over the text once, every state it can
// be in side by side, with a bound on its steps and a stop test between pieces of its work.
#include <algorithm>
#include <cstring>
#include <limits>
#include <regex>

#include "QvlPath/QvlRegExp.h"

namespace Qvl {

namespace {

// The word characters of "\b" and "\B", as the standard traits class "w" has them.
const std::array<uint64_t, 4>& wordBytes() {
    static const std::array<uint64_t, 4> bytes = [] {
        std::array<uint64_t, 4> set{};
        const std::regex_traits<char> traits;
        const char name[] = "w";
        const auto mask = traits.lookup_classname(name, name + 1, false);
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (traits.isctype(static_cast<char>(byte), mask)) set[byte >> 6] |= uint64_t{1} << (byte & 63);
        }
        return set;
    }();
    return bytes;
}

} // namespace

// One search. The states of a run live in lists, one for the current position and one for the next; a state is
// an instruction that takes a byte. Following the instructions that take none (SPLIT, JMP, the assertions, a
// lookahead) from an instruction puts the states they lead to in a list, each at most once a position (the marks
// say which are in already), so a position costs at most the program's size. A lookahead asked at a position runs
// a search of its own program, anchored there, with lists of its own.
class RegExp::Search {
public:
    Search(const RegExp& regExp, std::string_view text, uint64_t maxSteps, bool (*mustStop)())
        : fRegExp(regExp), fText(text), fMaxSteps(maxSteps), fMustStop(mustStop) {
        fNextTest = std::min(fMaxSteps, STOP_TEST_STEPS);
    }

    Outcome run() {
        const std::vector<Instruction>& program = fRegExp.fProgram;
        if (fRegExp.fMarks.size() != program.size()) fRegExp.fMarks.assign(program.size(), 0);
        if (fRegExp.fLists.size() != fRegExp.fLookaheads.size() + 1) fRegExp.fLists.resize(fRegExp.fLookaheads.size() + 1);
        fRegExp.fStack.clear();
        switch (simulate(0, 0, false, 0)) {
        case Result::MATCHED: return Outcome::FOUND;
        case Result::ABORTED: return fAbort;
        case Result::GOING_ON: break;
        }
        return Outcome::NOT_FOUND;
    }

private:
    // GOING_ON: no match yet; ABORTED: the bound or the stop test ended the search (fAbort says which).
    enum class Result { GOING_ON, MATCHED, ABORTED };

    const RegExp& fRegExp;
    std::string_view fText;
    uint64_t fMaxSteps;
    bool (*fMustStop)();
    uint64_t fSteps = 0;
    // The step count at which the bound and the stop test are looked at next.
    uint64_t fNextTest = 0;
    Outcome fAbort = Outcome::NOT_FOUND;

    // Counts `count` steps; false when the search must give up.
    bool charge(uint64_t count) {
        fSteps += count;
        return fSteps < fNextTest || test();
    }
    bool test() {
        if (fSteps >= fMaxSteps) {
            fAbort = Outcome::TOO_LONG;
            return false;
        }
        if (fMustStop && fMustStop()) {
            fAbort = Outcome::STOPPED;
            return false;
        }
        fNextTest = std::min(fMaxSteps, fSteps + STOP_TEST_STEPS);
        return true;
    }

    bool holds(Assertion assertion, size_t position) const {
        switch (assertion) {
        case Assertion::LINE_BEGIN: return position == 0;
        case Assertion::LINE_END: return position == fText.size();
        case Assertion::WORD_BOUNDARY:
        case Assertion::NOT_WORD_BOUNDARY: {
            const bool before = position > 0 && isWordByte(fText[position - 1]);
            const bool after = position < fText.size() && isWordByte(fText[position]);
            return (before != after) == (assertion == Assertion::WORD_BOUNDARY);
        }
        }
        return false;
    }
    static bool isWordByte(char c) { return hasByte(wordBytes(), static_cast<unsigned char>(c)); }

    // Puts in `list` the states that instruction `pc` leads to at `position` without taking a byte; MATCHED when
    // a MATCH is among them. An instruction that takes a byte is a state itself, which most instructions after a
    // byte are: it goes in without the walk.
    Result addStates(uint32_t pc, size_t position, std::vector<uint32_t>& list, uint64_t generation) {
        const Instruction* const program = fRegExp.fProgram.data();
        uint64_t* const marks = fRegExp.fMarks.data();
        if (program[pc].op == Op::BYTE || program[pc].op == Op::SET) {
            if (marks[pc] == generation) return Result::GOING_ON;
            marks[pc] = generation;
            list.push_back(pc);
            return charge(1) ? Result::GOING_ON : Result::ABORTED;
        }
        std::vector<uint32_t>& stack = fRegExp.fStack;
        const size_t base = stack.size();
        stack.push_back(pc);
        // The instructions walked, counted as steps at the end (a walk takes at most the program's size).
        uint64_t walked = 0;
        Result result = Result::GOING_ON;
        while (stack.size() > base && result == Result::GOING_ON) {
            const uint32_t at = stack.back();
            stack.pop_back();
            if (marks[at] == generation) continue;
            marks[at] = generation;
            ++walked;
            const Instruction& instruction = program[at];
            switch (instruction.op) {
            case Op::BYTE:
            case Op::SET: list.push_back(at); break;
            case Op::SPLIT:
                stack.push_back(instruction.y);
                stack.push_back(instruction.x);
                break;
            case Op::JMP: stack.push_back(instruction.x); break;
            case Op::ASSERT:
                if (holds(static_cast<Assertion>(instruction.kind), position)) stack.push_back(at + 1);
                break;
            case Op::LOOK: {
                if (!charge(walked)) {
                    result = Result::ABORTED;
                    break;
                }
                walked = 0;
                const Lookahead& lookahead = fRegExp.fLookaheads[instruction.x];
                const Result found = simulate(lookahead.start, position, true, instruction.x + 1);
                if (found == Result::ABORTED) {
                    result = Result::ABORTED;
                } else if ((found == Result::MATCHED) != lookahead.negative) {
                    stack.push_back(instruction.y);
                }
                break;
            }
            case Op::MATCH: result = Result::MATCHED; break;
            }
        }
        stack.resize(base);
        if (result == Result::GOING_ON && !charge(walked)) result = Result::ABORTED;
        return result;
    }

    // The first position at or after `from` whose byte a match may begin with (the text's end when none).
    size_t nextStart(size_t from) {
        const ByteSet& first = fRegExp.fFirstBytes;
        size_t position = from;
        if (fRegExp.fProgram[0].op == Op::BYTE) {
            const void* found = std::memchr(fText.data() + position, static_cast<int>(fRegExp.fProgram[0].x),
                                            fText.size() - position);
            position = found ? static_cast<size_t>(static_cast<const char*>(found) - fText.data()) : fText.size();
        } else {
            while (position < fText.size() && !hasByte(first, static_cast<unsigned char>(fText[position]))) ++position;
        }
        return position;
    }

    // Runs the program from `startPc` on the text from `from`: anchored (a lookahead), only a match that begins
    // there counts; otherwise one that begins anywhere after it does, as the start is taken again at every
    // position. The lists are those of `owner` (0: the main program, else lookahead owner - 1).
    Result simulate(uint32_t startPc, size_t from, bool anchored, size_t owner) {
        std::array<std::vector<uint32_t>, 2>& lists = fRegExp.fLists[owner];
        std::vector<uint32_t>* current = &lists[0];
        std::vector<uint32_t>* next = &lists[1];
        current->clear();
        // Where no state lives, a search that is not anchored may pass over the bytes no match can begin with.
        const bool mayPassOver = !anchored && !fRegExp.fMayMatchEmpty;
        size_t position = from;
        if (mayPassOver) {
            position = nextStart(position);
            if (!charge((position - from) / 64)) return Result::ABORTED;
            if (position == fText.size()) return Result::GOING_ON;
        }
        Result result = addStates(startPc, position, *current, ++fRegExp.fGeneration);
        if (result != Result::GOING_ON) return result;
        while (position < fText.size()) {
            if (current->empty()) {
                if (anchored) return Result::GOING_ON;
                if (mayPassOver) {
                    const size_t start = nextStart(position + 1);
                    if (!charge((start - position) / 64 + 1)) return Result::ABORTED;
                    if (start == fText.size()) return Result::GOING_ON;
                    position = start;
                    result = addStates(startPc, position, *current, ++fRegExp.fGeneration);
                    if (result != Result::GOING_ON) return result;
                    continue;
                }
            }
            const unsigned char byte = static_cast<unsigned char>(fText[position]);
            const uint64_t generation = ++fRegExp.fGeneration;
            next->clear();
            if (!charge(current->size())) return Result::ABORTED;
            // The states that take the byte lead on; one that leads to a state goes in here, counted at the end.
            const Instruction* const program = fRegExp.fProgram.data();
            const ByteSet* const sets = fRegExp.fSets.data();
            uint64_t* const marks = fRegExp.fMarks.data();
            const uint32_t* const states = current->data();
            uint64_t added = 0;
            for (size_t i = 0, count = current->size(); i < count; ++i) {
                const Instruction& instruction = program[states[i]];
                const bool takes = instruction.op == Op::BYTE ? instruction.x == byte : hasByte(sets[instruction.x], byte);
                if (!takes) continue;
                const uint32_t to = states[i] + 1;
                if (program[to].op == Op::BYTE || program[to].op == Op::SET) {
                    if (marks[to] != generation) {
                        marks[to] = generation;
                        next->push_back(to);
                        ++added;
                    }
                    continue;
                }
                result = addStates(to, position + 1, *next, generation);
                if (result != Result::GOING_ON) return result;
            }
            if (!charge(added)) return Result::ABORTED;
            ++position;
            if (!anchored) {
                result = addStates(startPc, position, *next, generation);
                if (result != Result::GOING_ON) return result;
            }
            std::swap(current, next);
        }
        return Result::GOING_ON;
    }
};

RegExp::Outcome RegExp::search(std::string_view text, uint64_t maxSteps, bool (*mustStop)()) const {
    if (fFault != Fault::NONE) return Outcome::NOT_FOUND;
    Search search(*this, text, maxSteps, mustStop);
    return search.run();
}

uint64_t RegExp::sMinSearchSteps = RegExp::MIN_SEARCH_STEPS;

uint64_t RegExp::searchStepsFor(size_t textLength) {
    const uint64_t length = textLength;
    if (length >= std::numeric_limits<uint64_t>::max() / STEPS_PER_BYTE - 1) return std::numeric_limits<uint64_t>::max();
    return std::max(sMinSearchSteps, (length + 1) * STEPS_PER_BYTE);
}

uint64_t RegExp::setMinSearchStepsForTests(uint64_t steps) {
    const uint64_t previous = sMinSearchSteps;
    sMinSearchSteps = steps;
    return previous;
}

} // namespace Qvl
