// The compilation of a regular expression: the pattern read by the ECMAScript grammar into a tree, and the tree
// written out as the program of the automaton that the search runs.
#include <algorithm>
#include <limits>
#include <regex>

#include "QvlPath/QvlRegExp.h"

namespace Qvl {

namespace {

// The classes, collating names and equivalences of bracket expressions are the standard library's own, so that
// a pattern means what it meant to the standard matcher.
const std::regex_traits<char>& standardTraits() {
    static const std::regex_traits<char> traits;
    return traits;
}

} // namespace

// Reads the pattern as the ECMAScript grammar of the standard library reads it and builds the tree of its parts.
// The first fault met ends the reading; the tree is then of no use.
class RegExp::Parser {
public:
    enum class Kind : uint8_t { EMPTY, SET, CONCAT, ALTERNATIVES, REPEAT, ASSERT, LOOKAHEAD };
    static constexpr uint32_t UNBOUNDED = std::numeric_limits<uint32_t>::max();
    // A count in braces is read up to this value; a larger one stands for it (a program that large is refused).
    static constexpr uint32_t MAX_COUNT = 1000000000;

    struct Node {
        Kind kind = Kind::EMPTY;
        // ASSERT: the Assertion; LOOKAHEAD: 1 when negative.
        uint8_t kind2 = 0;
        // SET: the set's index; REPEAT: the least and the most repetitions (UNBOUNDED for none).
        uint32_t a = 0;
        uint32_t b = 0;
        std::vector<uint32_t> children;
    };

    Parser(std::string_view pattern, std::vector<ByteSet>& sets) : fText(pattern), fSets(sets) {}

    // The root of the tree, or false with fault() telling why.
    bool parse(uint32_t& root) {
        root = disjunction(0);
        if (fFault == Fault::NONE && fPosition != fText.size()) fail(Fault::SYNTAX);
        return fFault == Fault::NONE;
    }
    Fault fault() const { return fFault; }
    const std::vector<Node>& nodes() const { return fNodes; }

private:
    // Groups and lookaheads nest at most this deep (the reading recurses once a level): as deep as a pattern of
    // 1024 bytes can nest them, which is all a path segment may hold (MatchNodeRegExp::MAX_PATTERN_LENGTH).
    static constexpr uint32_t MAX_NESTING = 512;

    std::string_view fText;
    size_t fPosition = 0;
    std::vector<ByteSet>& fSets;
    std::vector<Node> fNodes;
    Fault fFault = Fault::NONE;

    bool atEnd() const { return fPosition >= fText.size(); }
    char peek() const { return fText[fPosition]; }
    bool failed() const { return fFault != Fault::NONE; }
    void fail(Fault fault) {
        if (fFault == Fault::NONE) fFault = fault;
    }

    uint32_t add(Node node) {
        fNodes.push_back(std::move(node));
        return static_cast<uint32_t>(fNodes.size() - 1);
    }
    uint32_t addSet(const ByteSet& set) {
        for (size_t i = 0; i < fSets.size(); ++i) {
            if (fSets[i] == set) return add(setNode(static_cast<uint32_t>(i)));
        }
        fSets.push_back(set);
        return add(setNode(static_cast<uint32_t>(fSets.size() - 1)));
    }
    static Node setNode(uint32_t index) {
        Node node;
        node.kind = Kind::SET;
        node.a = index;
        return node;
    }
    uint32_t addByte(unsigned char byte) {
        ByteSet set{};
        set[byte >> 6] |= uint64_t{1} << (byte & 63);
        return addSet(set);
    }

    // alternative ('|' alternative)*
    uint32_t disjunction(uint32_t depth) {
        if (depth > MAX_NESTING) {
            fail(Fault::TOO_LARGE);
            return 0;
        }
        std::vector<uint32_t> alternatives{alternative(depth)};
        while (!failed() && !atEnd() && peek() == '|') {
            ++fPosition;
            alternatives.push_back(alternative(depth));
        }
        if (alternatives.size() == 1) return alternatives[0];
        Node node;
        node.kind = Kind::ALTERNATIVES;
        node.children = std::move(alternatives);
        return add(std::move(node));
    }

    // term*: the terms up to a character that begins none ('|', ')', a quantifier, the end). A term that matches
    // only the empty text and asserts nothing (an empty group, a repetition of one) adds nothing to the sequence.
    uint32_t alternative(uint32_t depth) {
        Node node;
        node.kind = Kind::CONCAT;
        while (!failed()) {
            uint32_t item = 0;
            if (!term(depth, item)) break;
            if (fNodes[item].kind != Kind::EMPTY) node.children.push_back(item);
        }
        if (node.children.size() == 1) return node.children[0];
        if (node.children.empty()) return add(Node());
        return add(std::move(node));
    }

    // An assertion (never quantified), or an atom with its quantifiers. False when none begins here.
    bool term(uint32_t depth, uint32_t& item) {
        if (atEnd()) return false;
        const char c = peek();
        if (c == '^' || c == '$') {
            ++fPosition;
            item = assertion(c == '^' ? Assertion::LINE_BEGIN : Assertion::LINE_END);
            return true;
        }
        if (c == '\\' && fPosition + 1 < fText.size() && (fText[fPosition + 1] == 'b' || fText[fPosition + 1] == 'B')) {
            item = assertion(fText[fPosition + 1] == 'b' ? Assertion::WORD_BOUNDARY : Assertion::NOT_WORD_BOUNDARY);
            fPosition += 2;
            return true;
        }
        if (c == '(' && fPosition + 2 < fText.size() && fText[fPosition + 1] == '?' &&
            (fText[fPosition + 2] == '=' || fText[fPosition + 2] == '!')) {
            const bool negative = fText[fPosition + 2] == '!';
            fPosition += 3;
            uint32_t inner = 0;
            if (!groupInside(depth, inner)) return false;
            Node node;
            node.kind = Kind::LOOKAHEAD;
            node.kind2 = negative ? 1 : 0;
            node.children.push_back(inner);
            item = add(std::move(node));
            return true;
        }
        if (!atom(depth, item)) return false;
        while (!failed() && quantifier(item)) {
        }
        return !failed();
    }

    // What a group or a lookahead holds, after its opening, and the ')' that closes it.
    bool groupInside(uint32_t depth, uint32_t& inner) {
        inner = disjunction(depth + 1);
        if (failed()) return false;
        if (atEnd() || peek() != ')') {
            fail(Fault::SYNTAX);
            return false;
        }
        ++fPosition;
        return true;
    }

    uint32_t assertion(Assertion assertion) {
        Node node;
        node.kind = Kind::ASSERT;
        node.kind2 = static_cast<uint8_t>(assertion);
        return add(std::move(node));
    }

    // '*', '+', '?' or a count in braces, each with an optional lazy '?' (which changes which match a
    // backtracking matcher finds first, never whether one is found). False when none follows.
    bool quantifier(uint32_t& item) {
        if (atEnd()) return false;
        uint32_t least = 0;
        uint32_t most = UNBOUNDED;
        switch (peek()) {
        case '*': ++fPosition; break;
        case '+': ++fPosition; least = 1; break;
        case '?': ++fPosition; most = 1; break;
        case '{':
            ++fPosition;
            if (!count(least)) {
                fail(Fault::SYNTAX);
                return false;
            }
            most = least;
            if (!atEnd() && peek() == ',') {
                ++fPosition;
                most = UNBOUNDED;
                if (!atEnd() && isDigit(peek()) && !count(most)) return false;
            }
            if (atEnd() || peek() != '}' || (most != UNBOUNDED && most < least)) {
                fail(Fault::SYNTAX);
                return false;
            }
            ++fPosition;
            break;
        default: return false;
        }
        if (!atEnd() && peek() == '?') ++fPosition;
        // Copies of what matches only the empty text, or no copy at all, match only the empty text: the
        // repetition is that one empty item, never a count of copies to be written out one by one.
        if (fNodes[item].kind == Kind::EMPTY) return true;
        if (most == 0) {
            item = add(Node());
            return true;
        }
        Node node;
        node.kind = Kind::REPEAT;
        node.a = least;
        node.b = most;
        node.children.push_back(item);
        item = add(std::move(node));
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Decimal digits (at least one), read up to MAX_COUNT.
    bool count(uint32_t& value) {
        if (atEnd() || !isDigit(peek())) return false;
        uint64_t read = 0;
        while (!atEnd() && isDigit(peek())) {
            read = std::min<uint64_t>(read * 10 + static_cast<uint64_t>(peek() - '0'), MAX_COUNT);
            ++fPosition;
        }
        value = static_cast<uint32_t>(read);
        return true;
    }

    // '.', a character, an escape, a group or a bracket expression. False when none begins here.
    bool atom(uint32_t depth, uint32_t& item) {
        const char c = peek();
        switch (c) {
        case '.': {
            ++fPosition;
            ByteSet set;
            set.fill(~uint64_t{0});
            set['\n' >> 6] &= ~(uint64_t{1} << ('\n' & 63));
            set['\r' >> 6] &= ~(uint64_t{1} << ('\r' & 63));
            item = addSet(set);
            return true;
        }
        case '(': {
            ++fPosition;
            if (!atEnd() && peek() == '?') {
                // "(?:" groups without capturing; the lookaheads were taken as assertions; no other "(?" is.
                if (fPosition + 1 >= fText.size() || fText[fPosition + 1] != ':') {
                    fail(Fault::SYNTAX);
                    return false;
                }
                fPosition += 2;
            }
            return groupInside(depth, item);
        }
        case '[': return bracket(item);
        case '\\': {
            bool isClass = false;
            char character = 0;
            ByteSet set{};
            if (!escape(false, isClass, character, set)) return false;
            item = isClass ? addSet(set) : addByte(static_cast<unsigned char>(character));
            return true;
        }
        case ')': case '|': case '*': case '+': case '?': case '{': return false;
        default:
            // ']' and '}' alone are characters.
            ++fPosition;
            item = addByte(static_cast<unsigned char>(c));
            return true;
        }
    }

    // What an escape that stands for characters reads, at the backslash: a character, or a class as `classBytes`.
    // Inside a bracket expression "\b" is the backspace. False, with the fault, when it is neither (at the end of
    // the pattern, a malformed \x, \u or \c, a back-reference, or "\B" in brackets).
    bool escape(bool inBracket, bool& isClass, char& character, ByteSet& classBytes) {
        isClass = false;
        ++fPosition;
        if (atEnd()) {
            fail(Fault::SYNTAX);
            return false;
        }
        const char c = peek();
        ++fPosition;
        character = c;
        switch (c) {
        case '0': character = '\0'; break;
        case 'b': character = '\b'; break;  // the word boundary outside brackets is taken by term()
        case 'f': character = '\f'; break;
        case 'n': character = '\n'; break;
        case 'r': character = '\r'; break;
        case 't': character = '\t'; break;
        case 'v': character = '\v'; break;
        case 'B': fail(Fault::SYNTAX); return false;
        case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
            isClass = true;
            classSet(std::string(1, c), classBytes);
            if (c >= 'A' && c <= 'Z') invert(classBytes);
            return true;
        case 'c':
            // The character after "\c" stands for itself.
            if (atEnd()) {
                fail(Fault::SYNTAX);
                return false;
            }
            character = peek();
            ++fPosition;
            break;
        case 'x':
        case 'u': {
            const int digits = c == 'x' ? 2 : 4;
            unsigned value = 0;
            for (int i = 0; i < digits; ++i) {
                const int digit = atEnd() ? -1 : hexDigit(peek());
                if (digit < 0) {
                    fail(Fault::SYNTAX);
                    return false;
                }
                value = value * 16 + static_cast<unsigned>(digit);
                ++fPosition;
            }
            // A byte is a character: a code above 0xFF keeps its low byte.
            character = static_cast<char>(value & 0xFF);
            break;
        }
        default:
            if (c >= '1' && c <= '9') {
                // A back-reference needs the backtracking matcher; in brackets it is no character at all.
                fail(inBracket ? Fault::SYNTAX : Fault::BACK_REFERENCE);
                return false;
            }
            break;
        }
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static void addTo(ByteSet& set, unsigned char byte) { set[byte >> 6] |= uint64_t{1} << (byte & 63); }
    static void invert(ByteSet& set) {
        for (uint64_t& word : set) word = ~word;
    }
    // The bytes of a class the standard traits name ("d", "alpha", ...); false when the name is none.
    static bool classSet(const std::string& name, ByteSet& set) {
        const std::regex_traits<char>& traits = standardTraits();
        const std::regex_traits<char>::char_class_type mask = traits.lookup_classname(name.begin(), name.end(), false);
        if (mask == std::regex_traits<char>::char_class_type()) return false;
        set = ByteSet{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (traits.isctype(static_cast<char>(byte), mask)) addTo(set, static_cast<unsigned char>(byte));
        }
        return true;
    }

    // One item of a bracket expression as it is read: its end, a '-', a character (a named one "[.name.]" is
    // NAMED: it is a member besides being a character), or a class.
    struct BracketToken {
        enum Kind { END, DASH, CHARACTER, NAMED, CLASS } kind = END;
        char character = 0;
        ByteSet set{};
    };
    // The bracket item read ahead and not yet taken.
    BracketToken fPeeked;
    bool fHasPeeked = false;

    // A bracket expression, at its '['. What it holds is read item by item: characters, ranges of characters
    // (ordered as signed bytes, as the standard matcher orders them), classes. A '-' first, last, or after a
    // range is a character; after a class it is a fault.
    bool bracket(uint32_t& item) {
        ++fPosition;
        bool negated = false;
        if (!atEnd() && peek() == '^') {
            negated = true;
            ++fPosition;
        }
        ByteSet set{};
        // The last character read, which a '-' may make the start of a range: none, a character, or a class
        // (which begins no range).
        enum class Last { NONE, CHARACTER, CLASS } last = Last::NONE;
        char lastCharacter = 0;
        const auto pushCharacter = [&](char character) {
            if (last == Last::CHARACTER) addTo(set, static_cast<unsigned char>(lastCharacter));
            last = Last::CHARACTER;
            lastCharacter = character;
        };
        BracketToken token;
        if (!peekBracketToken(token)) return false;
        if (token.kind == BracketToken::CHARACTER || token.kind == BracketToken::DASH) {
            fHasPeeked = false;
            pushCharacter(token.kind == BracketToken::DASH ? '-' : token.character);
        }
        bool ended = false;
        while (!ended) {
            if (!peekBracketToken(token)) return false;
            fHasPeeked = false;
            switch (token.kind) {
            case BracketToken::END: ended = true; break;
            case BracketToken::CHARACTER: pushCharacter(token.character); break;
            case BracketToken::NAMED:
                addTo(set, static_cast<unsigned char>(token.character));
                pushCharacter(token.character);
                break;
            case BracketToken::CLASS:
                if (last == Last::CHARACTER) addTo(set, static_cast<unsigned char>(lastCharacter));
                last = Last::CLASS;
                for (size_t i = 0; i < set.size(); ++i) set[i] |= token.set[i];
                break;
            case BracketToken::DASH: {
                BracketToken next;
                if (!peekBracketToken(next)) return false;
                if (next.kind == BracketToken::END) {
                    fHasPeeked = false;
                    pushCharacter('-');
                    ended = true;
                } else if (last == Last::CLASS) {
                    fail(Fault::SYNTAX);
                    return false;
                } else if (last == Last::NONE) {
                    // The item after it is read as the next item.
                    pushCharacter('-');
                } else if (next.kind == BracketToken::CHARACTER || next.kind == BracketToken::DASH) {
                    fHasPeeked = false;
                    if (!addRange(set, lastCharacter, next.kind == BracketToken::DASH ? '-' : next.character)) {
                        return false;
                    }
                    last = Last::NONE;
                } else {
                    fail(Fault::SYNTAX);
                    return false;
                }
                break;
            }
            }
        }
        if (last == Last::CHARACTER) addTo(set, static_cast<unsigned char>(lastCharacter));
        if (negated) invert(set);
        item = addSet(set);
        return true;
    }

    // Adds the bytes from `from` to `to`, both taken as signed bytes; false (a fault) when `from` is the larger.
    bool addRange(ByteSet& set, char from, char to) {
        const int low = static_cast<signed char>(from);
        const int high = static_cast<signed char>(to);
        if (low > high) {
            fail(Fault::SYNTAX);
            return false;
        }
        for (int value = low; value <= high; ++value) {
            addTo(set, static_cast<unsigned char>(static_cast<signed char>(value)));
        }
        return true;
    }

    // The next item of a bracket expression, read ahead (it stays until taken: fHasPeeked = false). False, with
    // the fault, at the end of the pattern or at a malformed item.
    bool peekBracketToken(BracketToken& token) {
        if (!fHasPeeked) {
            if (!readBracketToken(fPeeked)) return false;
            fHasPeeked = true;
        }
        token = fPeeked;
        return true;
    }

    bool readBracketToken(BracketToken& token) {
        token = BracketToken();
        if (atEnd()) {
            fail(Fault::SYNTAX);
            return false;
        }
        const char c = peek();
        if (c == '-' || c == ']') {
            ++fPosition;
            token.kind = c == '-' ? BracketToken::DASH : BracketToken::END;
            return true;
        }
        if (c == '\\') {
            bool isClass = false;
            if (!escape(true, isClass, token.character, token.set)) return false;
            token.kind = isClass ? BracketToken::CLASS : BracketToken::CHARACTER;
            return true;
        }
        if (c == '[') {
            if (fPosition + 1 >= fText.size()) {
                fail(Fault::SYNTAX);
                return false;
            }
            const char opener = fText[fPosition + 1];
            if (opener == '.' || opener == ':' || opener == '=') return namedItem(opener, token);
        }
        ++fPosition;
        token.kind = BracketToken::CHARACTER;
        token.character = c;
        return true;
    }

    // "[.name.]", "[:name:]" or "[=name=]", at its '['.
    bool namedItem(char opener, BracketToken& token) {
        fPosition += 2;
        const size_t nameStart = fPosition;
        while (!atEnd() && peek() != opener) ++fPosition;
        if (fPosition + 1 >= fText.size() || fText[fPosition + 1] != ']') {
            fail(Fault::SYNTAX);
            return false;
        }
        const std::string name(fText.substr(nameStart, fPosition - nameStart));
        fPosition += 2;
        const std::regex_traits<char>& traits = standardTraits();
        if (opener == ':') {
            token.kind = BracketToken::CLASS;
            if (classSet(name, token.set)) return true;
            fail(Fault::SYNTAX);
            return false;
        }
        const std::string named = traits.lookup_collatename(name.begin(), name.end());
        if (named.empty()) {
            fail(Fault::SYNTAX);
            return false;
        }
        if (opener == '.') {
            token.kind = BracketToken::NAMED;
            token.character = named[0];
            return true;
        }
        // An equivalence class: the characters whose primary collation key is the named one's.
        const std::string key = traits.transform_primary(named.begin(), named.end());
        token.kind = BracketToken::CLASS;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char character = static_cast<char>(byte);
            if (traits.transform_primary(&character, &character + 1) == key) {
                addTo(token.set, static_cast<unsigned char>(byte));
            }
        }
        return true;
    }
};

// Writes the tree out as the program: the size first, so that a tree whose program would pass MAX_PROGRAM_SIZE
// (counted repetitions multiply) is refused before anything is written.
class RegExp::Emitter {
public:
    using Node = Parser::Node;
    using Kind = Parser::Kind;

    // A set of one byte is written as a BYTE instruction.
    Emitter(const std::vector<Node>& nodes, RegExp& regExp) : fNodes(nodes), fRegExp(regExp) {
        for (const ByteSet& set : regExp.fSets) {
            int single = -1;
            int count = 0;
            for (unsigned byte = 0; byte < 256; ++byte) {
                if (!hasByte(set, static_cast<unsigned char>(byte))) continue;
                single = static_cast<int>(byte);
                ++count;
            }
            fSingleByte.push_back(count == 1 ? single : -1);
        }
    }

    // A size that stands for every size past MAX_PROGRAM_SIZE, so that sums and products of sizes stay small.
    static constexpr uint64_t TOO_LARGE_SIZE = uint64_t{MAX_PROGRAM_SIZE} + 1;

    // The instructions the node's program takes, or more than MAX_PROGRAM_SIZE when it would take more.
    uint64_t size(uint32_t index) const {
        const Node& node = fNodes[index];
        const auto capped = [](uint64_t value) { return std::min(value, TOO_LARGE_SIZE); };
        switch (node.kind) {
        case Kind::EMPTY: return 0;
        case Kind::SET:
        case Kind::ASSERT: return 1;
        case Kind::CONCAT:
        case Kind::ALTERNATIVES: {
            // Alternatives take a SPLIT and a JMP for each but the last.
            uint64_t total = node.kind == Kind::ALTERNATIVES ? 2 * (node.children.size() - 1) : 0;
            for (const uint32_t child : node.children) total = capped(total + size(child));
            return total;
        }
        case Kind::REPEAT: {
            const uint64_t inner = size(node.children[0]);
            const uint64_t least = node.a;
            if (node.b == Parser::UNBOUNDED) return capped(least == 0 ? inner + 2 : least * inner + 1);
            const uint64_t optional = uint64_t{node.b} - least;
            return capped(least * inner + optional * (inner + 1));
        }
        case Kind::LOOKAHEAD: return capped(size(node.children[0]) + 2);
        }
        return TOO_LARGE_SIZE;
    }

    void emit(uint32_t index) {
        const Node& node = fNodes[index];
        switch (node.kind) {
        case Kind::EMPTY: break;
        case Kind::SET:
            if (fSingleByte[node.a] >= 0) {
                push({Op::BYTE, 0, static_cast<uint32_t>(fSingleByte[node.a]), 0});
            } else {
                push({Op::SET, 0, node.a, 0});
            }
            break;
        case Kind::ASSERT: push({Op::ASSERT, node.kind2, 0, 0}); break;
        case Kind::CONCAT:
            for (const uint32_t child : node.children) emit(child);
            break;
        case Kind::ALTERNATIVES: {
            // SPLIT to this alternative or the rest; each alternative but the last jumps to the end.
            std::vector<uint32_t> jumps;
            for (size_t i = 0; i + 1 < node.children.size(); ++i) {
                const uint32_t split = push({Op::SPLIT, 0, 0, 0});
                fRegExp.fProgram[split].x = here();
                emit(node.children[i]);
                jumps.push_back(push({Op::JMP, 0, 0, 0}));
                fRegExp.fProgram[split].y = here();
            }
            emit(node.children.back());
            for (const uint32_t jump : jumps) fRegExp.fProgram[jump].x = here();
            break;
        }
        case Kind::REPEAT: emitRepeat(node); break;
        case Kind::LOOKAHEAD: {
            const uint32_t look = push({Op::LOOK, 0, static_cast<uint32_t>(fRegExp.fLookaheads.size()), 0});
            fRegExp.fLookaheads.push_back({here(), node.kind2 != 0});
            emit(node.children[0]);
            push({Op::MATCH, 0, 0, 0});
            fRegExp.fProgram[look].y = here();
            break;
        }
        }
    }

    uint32_t push(const Instruction& instruction) {
        fRegExp.fProgram.push_back(instruction);
        return static_cast<uint32_t>(fRegExp.fProgram.size() - 1);
    }

private:
    const std::vector<Node>& fNodes;
    RegExp& fRegExp;
    std::vector<int> fSingleByte;

    uint32_t here() const { return static_cast<uint32_t>(fRegExp.fProgram.size()); }

    // The required copies one after the other; then, without an upper bound, a loop (the last copy repeated, or
    // a SPLIT over one copy and back), else the optional copies, each behind a SPLIT that may skip to the end.
    void emitRepeat(const Node& node) {
        const uint32_t inner = node.children[0];
        const uint32_t least = node.a;
        if (node.b == Parser::UNBOUNDED) {
            if (least == 0) {
                const uint32_t split = push({Op::SPLIT, 0, 0, 0});
                fRegExp.fProgram[split].x = here();
                emit(inner);
                push({Op::JMP, 0, split, 0});
                fRegExp.fProgram[split].y = here();
                return;
            }
            for (uint32_t i = 0; i + 1 < least; ++i) emit(inner);
            const uint32_t loopStart = here();
            emit(inner);
            const uint32_t split = push({Op::SPLIT, 0, loopStart, 0});
            fRegExp.fProgram[split].y = here();
            return;
        }
        for (uint32_t i = 0; i < least; ++i) emit(inner);
        std::vector<uint32_t> splits;
        for (uint32_t i = least; i < node.b; ++i) {
            const uint32_t split = push({Op::SPLIT, 0, 0, 0});
            fRegExp.fProgram[split].x = here();
            splits.push_back(split);
            emit(inner);
        }
        for (const uint32_t split : splits) fRegExp.fProgram[split].y = here();
    }
};

RegExp::RegExp(std::string_view pattern) {
    uint32_t root = 0;
    Parser parser(pattern, fSets);
    if (!parser.parse(root)) {
        fFault = parser.fault();
        fSets.clear();
        return;
    }
    Emitter emitter(parser.nodes(), *this);
    if (emitter.size(root) + 1 > MAX_PROGRAM_SIZE) {
        fFault = Fault::TOO_LARGE;
        fSets.clear();
        return;
    }
    fProgram.reserve(static_cast<size_t>(emitter.size(root)) + 1);
    emitter.emit(root);
    emitter.push({Op::MATCH, 0, 0, 0});

    // The bytes a match may begin with: what the instructions reached from the start without taking a byte
    // take, with every assertion taken as holding and every lookahead passed over.
    fMayMatchEmpty = false;
    std::vector<bool> seen(fProgram.size(), false);
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const uint32_t pc = pending.back();
        pending.pop_back();
        if (seen[pc]) continue;
        seen[pc] = true;
        const Instruction& instruction = fProgram[pc];
        switch (instruction.op) {
        case Op::BYTE: fFirstBytes[instruction.x >> 6] |= uint64_t{1} << (instruction.x & 63); break;
        case Op::SET:
            for (size_t i = 0; i < fFirstBytes.size(); ++i) fFirstBytes[i] |= fSets[instruction.x][i];
            break;
        case Op::SPLIT:
            pending.push_back(instruction.x);
            pending.push_back(instruction.y);
            break;
        case Op::JMP: pending.push_back(instruction.x); break;
        case Op::ASSERT: pending.push_back(pc + 1); break;
        case Op::LOOK: pending.push_back(instruction.y); break;
        case Op::MATCH: fMayMatchEmpty = true; break;
        }
    }
}

} // namespace Qvl
