// The token table: lookups both ways, lazy filling, refused duplicates and the exact check texts.
#include <cctype>
#include <string>

#include "QvlNode/QvlOMStored.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::OMStored;

const bool kTokenReset = QvlTesting::addResetHook(&OMStored::resetTokenTablesForTests);

class OMStoredTokensTest : public QvlTesting::Fixture {};

Token tok(uint32_t value) { return static_cast<Token>(value); }

TEST_F(OMStoredTokensTest, LookupsBothWays) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"while", 64}, {"NaN", 27}, {"abs", 0},     {"yield", 66},  {"null", 29},   {"parseFloat", 33},
        {"nan", 28},   {"this", 28}, {"While", 28}, {"", 28},       {"while ", 28}, {"none", 28},
    };
    for (const auto& c : cases) EXPECT_EQ(OMStored::strToToken(c.text), tok(c.value)) << c.text;

    for (uint32_t value : {28u, 32u, 56u, 67u, 1000u}) EXPECT_EQ(OMStored::tokenToStr(tok(value)), "") << value;
    EXPECT_TRUE(logLines().empty());
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every value but 28, 32 and 56 has a word; the values follow the alphabetical order of the words.
TEST_F(OMStoredTokensTest, SixtyFourWordsNumberedAlphabetically) {
    std::string previous;
    int words = 0;
    for (uint32_t value = 0; value < 67; ++value) {
        const std::string& text = OMStored::tokenToStr(tok(value));
        if (value == 28 || value == 32 || value == 56) {
            EXPECT_EQ(text, "") << value;
            continue;
        }
        ASSERT_FALSE(text.empty()) << value;
        EXPECT_LT(lower(previous), lower(text)) << value;
        EXPECT_EQ(OMStored::strToToken(text), tok(value)) << text;
        previous = text;
        ++words;
    }
    EXPECT_EQ(words, 64);
    EXPECT_EQ(OMStored::tokenToStr(Token::_none), "");
}

TEST_F(OMStoredTokensTest, EitherLookupFillsBothTables) {
    // Had the first lookup filled only its own table, the second kind would try to fill again and fail
    // on the first duplicate.
    EXPECT_EQ(OMStored::tokenToStr(Token::_sysInfo), "sysInfo");
    EXPECT_EQ(OMStored::strToToken("stdErr"), Token::_stdErr);
    OMStored::resetTokenTablesForTests();
    EXPECT_EQ(OMStored::strToToken("typeof"), Token::_typeof);
    EXPECT_EQ(OMStored::tokenToStr(Token::_typeof), "typeof");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredTokensTest, DuplicatesAreRefusedAndChangeNothing) {
    OMStored::tokenToStr(Token::_abs);  // fill
    clearLogLines();
    EXPECT_FALSE(OMStored::defineToken(Token::_abs, "absolute"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fTokenToStrMap.find(token) == fTokenToStrMap.end()' evaluates to false"));
    EXPECT_FALSE(OMStored::defineToken(tok(32), "abs"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fStrToTokenMap.find(tokenStr) == fStrToTokenMap.end()' evaluates to false"));
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_EQ(OMStored::strToToken("absolute"), Token::_none);
    EXPECT_EQ(OMStored::tokenToStr(Token::_abs), "abs");
    EXPECT_EQ(OMStored::tokenToStr(tok(32)), "");
    EXPECT_EQ(OMStored::strToToken("abs"), Token::_abs);

    // A second filling stops at its first definition and names the call.
    EXPECT_FALSE(OMStored::initTokens());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'defineToken(Token::_break, \"break\")' evaluates to false"));
}

TEST_F(OMStoredTokensTest, FillingStopsAtTheFirstFailingDefinition) {
    // Taken before the filling: the word's value with another text.
    ASSERT_TRUE(OMStored::defineToken(Token::_pathSegmentFromLeft, "left"));
    EXPECT_FALSE(OMStored::initTokens());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'defineToken( Token::_pathSegmentFromLeft, \"pathSegmentFromLeft\")' "
                       "evaluates to false"));
    // Pairs defined before the failure stay; later ones were never made.
    EXPECT_EQ(OMStored::strToToken("parseScript"), Token::_parseScript);
    EXPECT_EQ(OMStored::strToToken("while"), Token::_while);
    EXPECT_EQ(OMStored::strToToken("pathSegmentFromRight"), Token::_none);
    EXPECT_EQ(OMStored::strToToken("pop"), Token::_none);
    EXPECT_EQ(OMStored::strToToken("left"), Token::_pathSegmentFromLeft);
}

} // namespace
