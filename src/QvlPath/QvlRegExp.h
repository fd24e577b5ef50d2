// The regular expressions of reference paths: a pattern in the ECMAScript grammar compiled into a program for an
// automaton, and the search for it in a key, whose work grows with the key's length and never past a bound.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Qvl {

// The grammar is ECMAScript's as the C++ standard library reads it, without back-references: alternatives,
// groups (capturing or not), the quantifiers *, +, ?, {n}, {n,} and {n,m} with their lazy forms, ., the escapes
// (\d \D \w \W \s \S, \n \t \r \f \v \0, \xhh, \uhhhh, \cX, \b and \B, an escaped other character stands for
// itself), bracket expressions with ranges, the escaped classes and the POSIX names ([:alpha:], [.name.],
// [=x=]), the anchors ^ and $ (the key's start and end) and the lookaheads (?=...) and (?!...). Bytes are
// characters; the character classes are those of the "C" locale.
//
// A search answers whether the pattern is found anywhere in a text. It runs the compiled automaton over the text
// once, all its states side by side (never backtracking, never recursing along the text), so that its work is
// at most the text's length times the program's size; a lookahead runs a search of its own where it is asked.
// Each state taken at a position is a step. The steps of one search are bounded: past its bound the search gives
// up (TOO_LONG), so that no pattern holds the thread for long whatever the text. The caller's stop test is asked
// every STOP_TEST_STEPS steps, so that a termination or a time-out ends a long search at once (STOPPED).
class RegExp {
public:
    enum class Outcome { FOUND, NOT_FOUND, TOO_LONG, STOPPED };
    enum class Fault { NONE, SYNTAX, BACK_REFERENCE, TOO_LARGE };

    // A compiled program holds at most this many instructions: every pattern of up to 1024 bytes that the
    // standard library's matcher compiled within its own limit of 100,000 states fits, a counted repetition
    // such as a{99990} included; a larger one (a{1000}{1000}) is refused as TOO_LARGE.
    static constexpr uint32_t MAX_PROGRAM_SIZE = 200000;
    // The bound on a search's steps: this many, or STEPS_PER_BYTE for each byte of the text when that is more.
    // A search of an ordinary pattern takes a few steps a byte; one that takes more than the bound (a counted
    // repetition of ten thousand over a long key, a lookahead asked at every position of a long key) would take
    // seconds to minutes.
    static constexpr uint64_t MIN_SEARCH_STEPS = uint64_t{1} << 26;
    static constexpr uint64_t STEPS_PER_BYTE = 256;
    static constexpr uint64_t STOP_TEST_STEPS = uint64_t{1} << 16;

    // Compiles the pattern; `fault()` tells whether and why it did not compile. The work is bounded by the
    // pattern's length and MAX_PROGRAM_SIZE: a program that would be larger is refused before anything is
    // written, and a repetition of what matches only the empty text (`(?:){999999999}`, `a{0}{999999999}`) is
    // that empty text once, whatever its count, so no count is ever stepped through without writing.
    explicit RegExp(std::string_view pattern);
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    Fault fault() const { return fFault; }
    bool isValid() const { return fFault == Fault::NONE; }
    // The number of instructions of the compiled program (0 when the pattern did not compile).
    size_t programSize() const { return fProgram.size(); }

    // Whether the pattern is found in `text` (not a whole match: anywhere in it). `maxSteps` bounds the search's
    // work (searchStepsFor gives the usual bound); `mustStop`, when given, is asked between pieces of the work.
    // An invalid pattern is found nowhere.
    Outcome search(std::string_view text, uint64_t maxSteps, bool (*mustStop)() = nullptr) const;
    // The usual bound for a text of that many bytes.
    static uint64_t searchStepsFor(size_t textLength);
    // Puts another least bound in place of MIN_SEARCH_STEPS (a test that lets a search pass its bound), and
    // gives the one it replaces.
    static uint64_t setMinSearchStepsForTests(uint64_t steps);

private:
    using ByteSet = std::array<uint64_t, 4>;
    enum class Op : uint8_t { BYTE, SET, SPLIT, JMP, ASSERT, LOOK, MATCH };
    enum class Assertion : uint8_t { LINE_BEGIN, LINE_END, WORD_BOUNDARY, NOT_WORD_BOUNDARY };
    // One instruction: BYTE x, SET x (the byte set x), SPLIT x y, JMP x, ASSERT (the assertion in `kind`), LOOK x
    // y (the lookahead x, then on at y), MATCH.
    struct Instruction {
        Op op;
        uint8_t kind;
        uint32_t x;
        uint32_t y;
    };
    // A lookahead's program begins right after its LOOK and ends with a MATCH of its own; every instruction
    // belongs to the main program or to exactly one lookahead, so a lookahead's search never meets the states
    // of the search that asked it.
    struct Lookahead {
        uint32_t start;
        bool negative;
    };

    class Parser;
    class Emitter;
    class Search;

    static bool hasByte(const ByteSet& set, unsigned char byte) { return (set[byte >> 6] >> (byte & 63)) & 1; }

    std::vector<Instruction> fProgram;
    std::vector<ByteSet> fSets;
    std::vector<Lookahead> fLookaheads;
    // The bytes that a match can begin with, and whether a match may take no byte at all (both with every
    // assertion taken as holding): positions whose byte is not in the set are passed over while no state lives.
    ByteSet fFirstBytes{};
    bool fMayMatchEmpty = true;
    Fault fFault = Fault::NONE;

    // The search's work space, kept from one search to the next: a mark per instruction (the generation of the
    // state list it was last put in), the state lists of the main program and of each lookahead, and the stack
    // of the walk over the instructions that take no byte.
    mutable std::vector<uint64_t> fMarks;
    mutable std::vector<std::array<std::vector<uint32_t>, 2>> fLists;
    mutable std::vector<uint32_t> fStack;
    mutable uint64_t fGeneration = 0;

    static uint64_t sMinSearchSteps;
};

} // namespace Qvl
