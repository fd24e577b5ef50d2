// The self-test of the text helpers: wildcard matching, the escape texts with their UTF-8 and wide forms,
// the pipe and serializer escapings, identifier and number tests, splitting, replacing and trimming.
#include "QvlUtils/QvlUtilsTest.h"

#include <string>
#include <vector>

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Runs the text helpers of Utils on fixed inputs and checks every result against a known answer or
// against what a sister helper returns. test() builds its sample strings first and then goes from
// helper to helper. The sample with line feeds, a dash, a quote and a NUL serves the escaping,
// replacing and trimming checks alike, so a change to it changes the expected texts of all three
// groups. The result turns true only behind the last check.
const std::string UtilsTest::TYPENAME = "UtilsTest";

std::shared_ptr<Test> UtilsTest::factory() { return singleInstance<UtilsTest>(); }

bool UtilsTest::test() {
    REPORT_OTHER_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // The NUL characters are appended: a literal would end at them.
    std::string testString = "\n\n-abc\"";
    // Adding a char appends exactly one NUL, which makes 11 characters in the end: two line feeds,
    // the dash, abc, the quote, the NUL and def. A helper that stopped at the NUL would lose def.
    testString += '\0';
    testString += "def";
    // NUL and d, the pair that sits in the middle of testString; searching for it shows that the
    // NUL counts as an ordinary character in the search text too.
    std::string zeroD;
    zeroD += '\0';
    zeroD += 'd';
    // The same text without the two leading line feeds: what trim() has to leave of testString.
    std::string trimTestString = "-abc\"";
    trimTestString += '\0';
    trimTestString += "def";

    // Wildcards: the whole text against the whole pattern; '*' any run, '?' exactly one character.
    SANITY_CHECK(Utils::isWildCardMatch("", ""));
    SANITY_CHECK(! Utils::isWildCardMatch("a", ""));
    SANITY_CHECK(! Utils::isWildCardMatch("", "a"));
    SANITY_CHECK(! Utils::isWildCardMatch("", "?"));
    SANITY_CHECK(Utils::isWildCardMatch("", "*"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "a"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "a*"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "*a"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "*a*"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "*a**"));
    SANITY_CHECK(Utils::isWildCardMatch("ab", "*a**b"));
    SANITY_CHECK(Utils::isWildCardMatch("ab", "a*b"));
    SANITY_CHECK(Utils::isWildCardMatch("acb", "a*b"));
    // The pattern has to use up the text: a*c fits "ac" and leaves the b over.
    SANITY_CHECK(! Utils::isWildCardMatch("acb", "a*c"));
    SANITY_CHECK(Utils::isWildCardMatch("a", "?"));
    SANITY_CHECK(! Utils::isWildCardMatch("a", "a?"));
    SANITY_CHECK(! Utils::isWildCardMatch("a", "?a"));
    SANITY_CHECK(Utils::isWildCardMatch("ba", "?a"));
    SANITY_CHECK(! Utils::isWildCardMatch("a", "?a?"));
    SANITY_CHECK(! Utils::isWildCardMatch("ba", "?a?"));
    SANITY_CHECK(! Utils::isWildCardMatch("ab", "?a?"));
    SANITY_CHECK(! Utils::isWildCardMatch("bca", "?a?"));
    SANITY_CHECK(! Utils::isWildCardMatch("abc", "?a?"));
    SANITY_CHECK(Utils::isWildCardMatch("aac", "?a?"));
    // Both stars may stand for nothing: a takes the a and '?' takes the x.
    SANITY_CHECK(Utils::isWildCardMatch("ax", "*a?*"));
    SANITY_CHECK(Utils::isWildCardMatch("dsdsaap", "*a?*"));
    SANITY_CHECK(Utils::isWildCardMatch("dsdsaadsdhsja", "*a?*"));
    // The only a is the last character, so no character is left for the '?'.
    SANITY_CHECK(! Utils::isWildCardMatch("dsdsdsdhsja", "*a?*"));
    SANITY_CHECK(Utils::isWildCardMatch("baxss", "*a?*"));
    SANITY_CHECK(! Utils::isWildCardMatch("baxss", "a?*"));
    SANITY_CHECK(Utils::isWildCardMatch("abaca", "a*a*a"));
    SANITY_CHECK(Utils::isWildCardMatch("abbaca", "a*a*a"));
    SANITY_CHECK(Utils::isWildCardMatch("abbbbacbbba", "a*a*a"));
    // The first star is empty here and the second takes "cbbbbb"; a matcher has to try different
    // lengths for each star.
    SANITY_CHECK(Utils::isWildCardMatch("aacbbbbba", "a*a*a"));
    SANITY_CHECK(Utils::isWildCardMatch("test", "test"));
    SANITY_CHECK(! Utils::isWildCardMatch("test", "tost"));
    SANITY_CHECK(!Utils::isWildCardMatch("test", "tos?"));
    SANITY_CHECK(Utils::isWildCardMatch("test", "tes?"));
    SANITY_CHECK(!Utils::isWildCardMatch("test", "tos?*"));
    SANITY_CHECK(Utils::isWildCardMatch("test", "tes?*"));
    SANITY_CHECK(!Utils::isWildCardMatch("test", "tos*"));
    SANITY_CHECK(Utils::isWildCardMatch("test", "tes*"));
    SANITY_CHECK(!Utils::isWildCardMatch("testabc", "tos*"));
    SANITY_CHECK(Utils::isWildCardMatch("testabc", "tes*"));

    SANITY_CHECK(Utils::encodeString("\r\t\n\x11") == "\\r\\t\\n\\x11");
    SANITY_CHECK(Utils::decodeString("\\r\\t\\n\\x11\\u0011") == "\r\t\n\x11\u0011");

    const std::string es1 = "a\\u0080\\u07FF\\u0800\\uFFFFb";
    const std::string es2 = "a\\xC2\\x80\\xDF\\xBF\\xE0\\xA0\\x80\\xEF\\xBF\\xBFb";
    const std::string ds1 = Utils::decodeString(es1);
    const std::string ds2 = Utils::decodeString(es2);
    // One byte for a, then 2 + 2 + 3 + 3, and one for b make 12.
    SANITY_CHECK(ds1.size() == 12);
    SANITY_CHECK(ds2.size() == 12);
    SANITY_CHECK(ds1 == ds2);
    SANITY_CHECK(Utils::decodeWString(es1) == Utils::decodeWString(es2));
    const std::string encodedWStr =
        Utils::encodeWString(Utils::decodeWString("\r\t\n\\x11\\x7F\\xC2\\x80\\xDF\\xBF\\xE0\\xA0\\x80\\xEF\\xBF\\xBFabc"));
    SANITY_CHECK(encodedWStr == "\\r\\t\\n\\x11\\x7F\\u0080\\u07FF\\u0800\\uFFFFabc");
    const std::string rightWardsArrow1 = "\\u2192";
    const std::string rightWardsArrow2 = "\\xE2\\x86\\x92";
    SANITY_CHECK(Utils::decodeString(rightWardsArrow1) == Utils::decodeString(rightWardsArrow2));
    SANITY_CHECK(Utils::decodeWString(rightWardsArrow1) == Utils::decodeWString(rightWardsArrow2));
    SANITY_CHECK(Utils::encodeString(Utils::decodeString(rightWardsArrow1)) == "\\xE2\\x86\\x92");
    SANITY_CHECK(Utils::encodeWString(Utils::decodeWString(rightWardsArrow1)) == "\\u2192");

    // The dash is the escape character here, so a dash in the text is doubled; line feed becomes
    // -n, NUL becomes -z, and the quote stays as it is.
    SANITY_CHECK(Utils::escapeIPC(testString) == "-n-n--abc\"-zdef");
    SANITY_CHECK(Utils::unescapeIPC("-n-n--abc\"-zdef") == testString);
    // With the backslash as escape character the roles change: the quote is escaped and the dash
    // is left alone.
    SANITY_CHECK(Utils::escapeSerializer(testString) == "\\n\\n-abc\\\"\\zdef");
    SANITY_CHECK(Utils::unescapeSerializer("\\n\\n-abc\\\"\\zdef") == testString);

    SANITY_CHECK(Utils::isIdentifierName("a"));
    SANITY_CHECK(Utils::isIdentifierName("a$b_9_"));
    SANITY_CHECK(Utils::isIdentifierName("$abc"));
    // An empty name is refused, and digits may follow but not lead, as "a$b_9_" and "1a" show.
    SANITY_CHECK(! Utils::isIdentifierName(""));
    SANITY_CHECK(! Utils::isIdentifierName("123"));
    SANITY_CHECK(! Utils::isIdentifierName("1a"));
    SANITY_CHECK(! Utils::isIdentifierName("a b"));
    SANITY_CHECK(! Utils::isIdentifierName("a-b"));

    SANITY_CHECK(Utils::isNumeric("0"));
    SANITY_CHECK(Utils::isNumeric("00"));
    SANITY_CHECK(Utils::isNumeric("112"));
    SANITY_CHECK(Utils::isNumeric("11234"));
    // Digits alone count: no sign of a fraction, a separator or a blank, and at least one digit.
    SANITY_CHECK(! Utils::isNumeric(""));
    SANITY_CHECK(! Utils::isNumeric("a"));
    SANITY_CHECK(! Utils::isNumeric("1a"));
    SANITY_CHECK(! Utils::isNumeric("1."));
    SANITY_CHECK(! Utils::isNumeric("1,2"));
    SANITY_CHECK(! Utils::isNumeric("1 2"));

    // CR and LF both end a line; empty lines are dropped.
    std::vector<std::string> segments = Utils::splitLines("\nabc\rabc\ndef\n\nghi");
    // The input cuts into six pieces, of which the one before the first line feed and the one
    // between the two line feeds are empty, so four remain.
    SANITY_CHECK(segments.size() == 4);
    SANITY_CHECK(segments[0] == "abc");
    SANITY_CHECK(segments[1] == "abc");
    SANITY_CHECK(segments[2] == "def");
    SANITY_CHECK(segments[3] == "ghi");

    // The pair NUL, d gives way to xxx and "ef" stays. \012 is the octal spelling of the line
    // feed.
    SANITY_CHECK(Utils::replaceSubStr(testString, zeroD, "xxx") == "\n\012-abc\"xxxef");
    SANITY_CHECK(Utils::replaceSubStr(testString, "abd", "xxx") == testString);
    // An empty search text matches nothing and leaves the input unchanged, instead of matching at
    // every position.
    SANITY_CHECK(Utils::replaceSubStr(testString, "", "xxx") == testString);
    SANITY_CHECK(Utils::replaceSubStr(testString + testString, zeroD, "xxx") == "\n\012-abc\"xxxef\n\012-abc\"xxxef");

    // Every separator ends a piece; the text after the last one is a piece too, even when empty.
    const std::string splitInput = "1234\nabc\nabc\n1a12\n";
    std::vector<std::string> split = Utils::split(splitInput, '\n', false);
    // Four line feeds give five pieces, the last one empty.
    SANITY_CHECK(split.size() == 5);
    SANITY_CHECK(split[0] == "1234");
    SANITY_CHECK(split[1] == "abc");
    SANITY_CHECK(split[2] == "abc");
    SANITY_CHECK(split[3] == "1a12");
    SANITY_CHECK(split[4] == "");
    // Three separators give four pieces; the line feeds are now ordinary text and stay in them.
    split = Utils::split(splitInput, 'a', false);
    SANITY_CHECK(split.size() == 4);
    SANITY_CHECK(split[0] == "1234\n");
    SANITY_CHECK(split[1] == "bc\n");
    SANITY_CHECK(split[2] == "bc\n1");
    SANITY_CHECK(split[3] == "12\n");

    // Only the ends are trimmed; the tab and blanks between 123 and b stay.
    SANITY_CHECK(Utils::trim("  123\t   b\t  ") == "123\t   b");
    SANITY_CHECK(Utils::trim("") == "");
    // Line feeds count as blanks at the ends, while the NUL inside does not end the text.
    SANITY_CHECK(Utils::trim(testString) == trimTestString);
    SANITY_CHECK(Utils::trim("abc") == "abc");
    SANITY_CHECK(Utils::trim(" abc") == "abc");
    SANITY_CHECK(Utils::trim("abc ") == "abc");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
