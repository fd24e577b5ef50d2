// The regular expressions of reference paths: which patterns compile and what they find, side by side with the
// standard library's matcher that the segments used before; the bound on a search's work, and the stop test
// that ends a long search.
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "QvlPath/QvlRegExp.h"
#include "QvlTestFixture.h"

namespace QvlPathTesting {
namespace {

using Qvl::RegExp;

// The standard matcher as the segments ran it: the ECMAScript grammar, the polynomial mode (which refuses
// back-references), a search in the key.
struct Standard {
    bool compiles = false;
    bool backReference = false;
    std::regex regex;
};

Standard standardFor(const std::string& pattern) {
    Standard standard;
    try {
        standard.regex.assign(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
        standard.compiles = true;
    } catch (const std::regex_error& error) {
        standard.backReference = error.code() == std::regex_constants::error_complexity;
    }
    return standard;
}

constexpr uint64_t kAmpleSteps = uint64_t{1} << 40;

bool finds(const RegExp& regExp, const std::string& key) {
    const RegExp::Outcome outcome = regExp.search(key, kAmpleSteps);
    EXPECT_TRUE(outcome == RegExp::Outcome::FOUND || outcome == RegExp::Outcome::NOT_FOUND);
    return outcome == RegExp::Outcome::FOUND;
}

// Keys with the characters the patterns below name, line ends, a byte above 0x7F and the empty key.
const std::vector<std::string>& sampleKeys() {
    static const std::vector<std::string> keys = {
        "", "a", "b", "ab", "ba", "aab", "abc", "xa_b", "a-b", "a\nb", "a\rb", "A", "9", "a b", " ", "AbC1", "_", "--",
        "aaab", "cba", "\x01", "\xe9", "x1y2", "abab", "bbb", "a]b", "b}", "\xff", "\x80" "a", "e", "E", "Z9", "\t",
        "\x0b", "-a", "[", "a[b", "\x7f", "\\", "|", "$^", "v1", "hhv1iii", "v12", std::string(1, '\0') + "a"};
    return keys;
}

// Pattern pieces: every kind of atom, escape, bracket item, group and assertion the grammar has, and pieces
// that make a pattern malformed.
const std::vector<std::string>& patternPieces() {
    static const std::vector<std::string> pieces = {
        "a", "b", "x", "_", "-", "\\n", ".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "[ab]", "[^a]", "[a-c]",
        "[-a]", "[a-]", "[]", "[^]", "[\\]]", "[\\w-]", "[[:alpha:]]", "[[:digit:]x]", "[[.hyphen.]]", "[[=a=]]", "(a)",
        "(?:ab)", "(a|b)", "(|a)", "^", "$", "\\b", "\\B", "(?=a|b)", "(?!ab)", "(?=a*$)", "a*", "a+", "a?", "a{2}",
        "a{1,2}", "a{0,}", "a{2,1}", "*", "+", "?", "{", "}", "]", ")", "(", "|", "\\", "\\x41", "\\u0062", "\\cA",
        "\\0", "\\1", "[\\1]", "[\\b]", "[\\B]", "[a-\\d]", "[\\d-a]", "[z-a]", "[[:foo:]]", "[[.foo.]]", "(?", "(?x)",
        "a{,2}", "a{1", "a{1,2,3}", "{1}", "a**", "a*?", "a+?", "a??", "a{2}?", "\\t", "[\\n]", "[.]", "[$]", "(a*)*",
        "(a|)*b", "(?:a?)+", "\\w+", "[^\\W]", "[\\x30-\\x39]", "[a-c-e]", "[--a]", "[a--]", "[\\d-]", "[-]", "[^-]",
        "[[]", "[[a]", "[a[]", "[[:ALPHA:]]", "[[:w:]]", "[[:s:]]", "[[.a.]-c]", "[[.space.]]", "[[=A=]]", "[[=e=]]",
        "[\\x41-\\x43]", "[\\xff-\\x00]", "[\\x80-\\xff]", "\\xff", "\\xe9", "\\u00e9", "\\u0141", "\\k", "\\.", "\\-",
        "[\\-]", "\\x4", "\\u12", "(?:)", "()", "(|)", "a{0}", "a{0,0}", "a{3,}", "a{00}", "[a-a]", "\\$", "\\^",
        "\\|", "[|]", "[(]", "[[:blank:]]", "[[:punct:]]", "[[:xdigit:]]", "[[:cntrl:]]", "[[:print:]]", "[[:graph:]]",
        "[[:upper:]]", "[[:lower:]]", "[[:alnum:]]", "[\\s\\S]", "[^\\s\\S]", "[\\0]", "\\cz", "[\\cA]", "[\\x5d]",
        "[a-\\x7a]", "[[.NUL.]]", "[[.DEL.]]", "[[.tab.]]", "[[.newline.]]", "[[.zero.]]", "[[.A.]]",
        "[[.backslash.]]", "[[.left-square-bracket.]]", "[[.hyphen-minus.]]", "[[.period.]]", "[[.full-stop.]]",
        "v1", "^v", "1$", "[[:digit:]]+"};
    return pieces;
}

// Compares one pattern: the same patterns compile (a back-reference refused as such), and each key is found
// alike.
void expectAsTheStandardMatcher(const std::string& pattern) {
    const Standard standard = standardFor(pattern);
    const RegExp regExp(pattern);
    ASSERT_EQ(regExp.isValid(), standard.compiles) << pattern;
    if (standard.backReference) {
        EXPECT_EQ(regExp.fault(), RegExp::Fault::BACK_REFERENCE) << pattern;
    }
    if (!standard.compiles) return;
    for (const std::string& key : sampleKeys()) {
        EXPECT_EQ(finds(regExp, key), std::regex_search(key, standard.regex)) << "/" << pattern << "/ in \"" << key << '"';
    }
}

TEST(RegExpTest, EachPieceCompilesAndFindsAsTheStandardMatcher) {
    for (const std::string& piece : patternPieces()) {
        expectAsTheStandardMatcher(piece);
        expectAsTheStandardMatcher("(" + piece + ")+x");
        expectAsTheStandardMatcher("^" + piece + "|b$");
    }
}

// Patterns of a few pieces each, each piece maybe quantified, maybe grouped and followed by an alternative:
// drawn from a fixed seed, so that every run compares the same patterns.
TEST(RegExpTest, GeneratedPatternsCompileAndFindAsTheStandardMatcher) {
    static const char* const quantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{0,1}", "*?", "{1,}"};
    const std::vector<std::string>& pieces = patternPieces();
    std::mt19937 random(20240521);
    const size_t count = QvlTesting::stressSize(4000, 800);
    for (size_t i = 0; i < count; ++i) {
        std::string pattern;
        const size_t length = 1 + random() % 4;
        for (size_t piece = 0; piece < length; ++piece) {
            pattern += pieces[random() % pieces.size()];
            pattern += quantifiers[random() % std::size(quantifiers)];
        }
        if (random() % 5 == 0) pattern = "(" + pattern + ")";
        if (random() % 7 == 0) pattern += "|" + pieces[random() % pieces.size()];
        expectAsTheStandardMatcher(pattern);
    }
}

// What does not compile, and why; counted repetitions are written out, up to the bound on the program.
TEST(RegExpTest, PatternsThatDoNotCompileSayWhy) {
    using Fault = RegExp::Fault;
    struct Case {
        std::string pattern;
        Fault fault;
    };
    const Case cases[] = {
        {"?^v.*$", Fault::SYNTAX},
        {"(", Fault::SYNTAX},
        {"a)(b", Fault::SYNTAX},
        {"[a", Fault::SYNTAX},
        {"a{2", Fault::SYNTAX},
        {"\\", Fault::SYNTAX},
        {"(a)\\1", Fault::BACK_REFERENCE},
        {"a\\9", Fault::BACK_REFERENCE},
        {"a{1000}{1000}", Fault::TOO_LARGE},
        {"(?:a{100}){10000}", Fault::TOO_LARGE},
        {"a{4294967297}", Fault::TOO_LARGE},
        {"a{99990}", Fault::NONE},
        {"a{1000}{100}", Fault::NONE},
        {"(?=a{50000})", Fault::NONE},
        {"", Fault::NONE},
    };
    for (const Case& c : cases) {
        const RegExp regExp(c.pattern);
        EXPECT_EQ(regExp.fault(), c.fault) << c.pattern;
        EXPECT_EQ(regExp.isValid(), c.fault == Fault::NONE) << c.pattern;
        EXPECT_LE(regExp.programSize(), RegExp::MAX_PROGRAM_SIZE) << c.pattern;
    }
    // A counted repetition just within the standard matcher's own limit compiles here too, and so do repetitions of
    // groups within it.
    ASSERT_TRUE(standardFor("a{99990}").compiles);
    for (const std::string pattern : {"a{99990}", "(?:a|b){20000}", "[ab]{2,40000}", "a{5,49000}", "(a?){30000}"}) {
        EXPECT_TRUE(RegExp(pattern).isValid()) << pattern;
    }
    EXPECT_FALSE(finds(RegExp("(a)\\1"), "aa"));
}

// A repetition of what matches only the empty text (an empty group, an item repeated no time, a repetition of
// either), whatever its count, compiles into the program of the pattern without it and finds what that pattern
// finds: the empty text once, never a count stepped through copy by copy (the last cases would never end so).
TEST(RegExpTest, ARepetitionOfTheEmptyTextIsCompiledOnce) {
    struct Case {
        std::string pattern;
        std::string without;
    };
    const Case cases[] = {
        {"$(?:){999999999}", "$"},
        {"$a{0}{999999999}", "$"},
        {"$(?:a{0}){99999}{99999}", "$"},
        {"$(?:(?:){999999999}){999999999}", "$"},
        {"(?:(?:(?:)){1000000000}){1000000000}{1000000000}\\b", "\\b"},
        {"b(?:){0,999999999}c", "bc"},
        {"b(?:a{0,0}){5,}c|x(?:){7}", "bc|x"},
        {"(?:(?:)*){999999999}a+", "a+"},
        {"^(?:a{0}[bc]{0}){999999999}$", "^$"},
        {"(a{0}|b)(?:){999999999}", "(|b)"},
        {"(?=(?:){999999999}a)", "(?=a)"},
        {"a{0}?{999999999}?b", "b"},
    };
    for (const Case& c : cases) {
        const RegExp regExp(c.pattern);
        const RegExp without(c.without);
        ASSERT_TRUE(regExp.isValid()) << c.pattern;
        ASSERT_TRUE(without.isValid()) << c.without;
        EXPECT_EQ(regExp.programSize(), without.programSize()) << c.pattern;
        const Standard standard = standardFor(c.without);
        ASSERT_TRUE(standard.compiles) << c.without;
        for (const std::string& key : sampleKeys()) {
            EXPECT_EQ(finds(regExp, key), std::regex_search(key, standard.regex))
                << "/" << c.pattern << "/ in \"" << key << '"';
        }
    }
}

// Inside a lookahead "^" and "\b" stand where they stand in the key: "^" only at its start, "\b" between a word
// character and another. (The standard matcher took a lookahead's own start for the key's.)
TEST(RegExpTest, AssertionsInALookaheadSeeTheWholeKey) {
    struct Case {
        std::string pattern;
        std::string key;
        bool found;
    };
    const Case cases[] = {
        {"(?=^a)", "ba", false}, {"(?=^a)", "ab", true},    {"b(?=^)", "ab", false},   {"a(?=\\b)", "ab", false},
        {"a(?=\\b)", "a-", true}, {"(?=\\Bb)", "ab", true}, {"(?!^)a", "ba", true},    {"(?!^)a", "ab", false},
        {"(?=(?=a)ab)", "xab", true}, {"(?=(?!a)b)", "ab", true}, {"x(?=$)", "axa", false}, {"x(?=$)", "ax", true},
    };
    for (const Case& c : cases) EXPECT_EQ(finds(RegExp(c.pattern), c.key), c.found) << c.pattern << " in " << c.key;
}

// A search's work is bounded: one that would take more steps than it may gives up, and the same search with room
// for its steps answers. The usual bound grows with the key.
TEST(RegExpTest, ASearchGivesUpAtItsBound) {
    const RegExp counted("a{200}b");
    const std::string key(1000, 'a');
    EXPECT_EQ(counted.search(key, 10000), RegExp::Outcome::TOO_LONG);
    EXPECT_EQ(counted.search(key, kAmpleSteps), RegExp::Outcome::NOT_FOUND);
    EXPECT_EQ(counted.search(key + "b", kAmpleSteps), RegExp::Outcome::FOUND);
    // A lookahead asked at every position of the key is searched anew each time.
    const RegExp lookahead("(?=a*b)");
    EXPECT_EQ(lookahead.search(key, 10000), RegExp::Outcome::TOO_LONG);
    EXPECT_EQ(lookahead.search(key + "b", kAmpleSteps), RegExp::Outcome::FOUND);

    EXPECT_EQ(RegExp::searchStepsFor(0), RegExp::MIN_SEARCH_STEPS);
    EXPECT_EQ(RegExp::searchStepsFor(1000), RegExp::MIN_SEARCH_STEPS);
    const size_t large = size_t{1} << 20;
    EXPECT_EQ(RegExp::searchStepsFor(large), (large + 1) * RegExp::STEPS_PER_BYTE);
    EXPECT_EQ(RegExp::searchStepsFor(SIZE_MAX), UINT64_MAX);
}

// The work of an ordinary pattern grows with the key's length, a few steps a byte, whether it finds something or
// not: each search below has a bound of 16 steps a byte.
TEST(RegExpTest, OrdinaryPatternsTakeAFewStepsAByte) {
    const size_t length = QvlTesting::stressSize(1000000, 200000);
    const std::string key = "v" + std::string(length, 'x') + "1";
    struct Case {
        std::string pattern;
        bool found;
    };
    const Case cases[] = {
        {"^v.*1$", true}, {"v1", false}, {"x1$", true}, {"(x|y)*1", true}, {".+", true},  {"^x", false},
        {"[^x]x*z", false}, {"\\d", true}, {"(?:xx)+1", true}, {"\\bx", false}, {"x{3}y", false}, {"", true},
    };
    const uint64_t bound = 16 * (key.size() + 1);
    for (const Case& c : cases) {
        const RegExp regExp(c.pattern);
        EXPECT_EQ(regExp.search(key, bound), c.found ? RegExp::Outcome::FOUND : RegExp::Outcome::NOT_FOUND)
            << c.pattern;
    }
}

int stopTestsAsked = 0;
int stopTestsBeforeStop = 0;
bool stopAfterSomeTests() { return ++stopTestsAsked > stopTestsBeforeStop; }

// The stop test is asked between pieces of a long search; when it says stop, the search ends there.
TEST(RegExpTest, TheStopTestEndsALongSearch) {
    const RegExp counted("a{1000}b");
    const std::string key(20000, 'a');
    stopTestsAsked = 0;
    stopTestsBeforeStop = 3;
    EXPECT_EQ(counted.search(key, kAmpleSteps, &stopAfterSomeTests), RegExp::Outcome::STOPPED);
    EXPECT_EQ(stopTestsAsked, 4);
    // Never told to stop, the same search runs to its answer.
    stopTestsAsked = 0;
    stopTestsBeforeStop = 1000000;
    EXPECT_EQ(counted.search(key, kAmpleSteps, &stopAfterSomeTests), RegExp::Outcome::NOT_FOUND);
    EXPECT_GT(stopTestsAsked, 4);
}

} // namespace
} // namespace QvlPathTesting
