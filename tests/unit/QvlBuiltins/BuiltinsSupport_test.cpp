// What the built-ins share: every built-in reads its text arguments through one conversion, so that a value whose
// text cannot be had (containers nested deeper than the walk limit) gives the Error with its one script error line,
// wherever the built-in reads it, and is never taken for the empty text.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "BuiltinsTestHelpers.h"
#include "QvlBuiltins/QvlOpenedFile.h"

namespace QvlBuiltinsTesting {
namespace {

class BuiltinsSupportTest : public BuiltinsTest {
protected:
    // An Array holding an Array ... 1,005 levels deep: one past the walk limit of 1,000 with room to spare.
    static OMNodePtr deepValue() {
        OMNodePtr value = makeInt(1);
        for (int level = 0; level < 1005; ++level) value = makeArray({value});
        return value;
    }
};

TEST_F(BuiltinsSupportTest, ATextArgumentWithoutATextIsTheError) {
    const OMNodePtr deep = deepValue();
    const std::string file = writeFile("file.txt", "line\n");
    struct Case {
        Token token;
        std::vector<OMNodePtr> arguments;
    };
    const Case cases[] = {
        {Token::_indexOf, {deep, makeString("a")}},
        {Token::_indexOf, {makeString("abc"), deep}},
        {Token::_parseInt, {deep}},
        {Token::_parseFloat, {deep}},
        {Token::_fileExists, {deep}},
        {Token::_dirExists, {deep}},
        {Token::_getEnv, {deep}},
        {Token::_readFile, {deep}},
        {Token::_writeFile, {deep, makeString("a")}},
        {Token::_fileOpen, {deep}},
        {Token::_fileOpen, {makeString(file), deep}},
        {Token::_eval, {deep}},
        {Token::_evalScript, {deep}},
        {Token::_logError, {deep}},
        {Token::_logWarning, {deep}},
        {Token::_logNote, {deep}},
        {Token::_logTrace, {deep}},
        {Token::_enquote, {makeString("a"), deep}},
        {Token::_reference, {makeMap({}), deep}},
        {Token::_pathSegmentFromLeft, {makeString("a/b"), makeInt(0), deep}},
        {Token::_sendData, {deep}},
        {Token::_setDataRequestCallBack, {deep}},
        // As these gave it before.
        {Token::_toString, {deep}},
        {Token::_substr, {deep}},
        {Token::_parentPath, {deep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token));
        std::filesystem::remove(logPath());
        clearLogLines();
        EXPECT_EQ(describeCall(c.token, c.arguments), "Error");
        EXPECT_EQ(scriptErrorLog(), "text of containers nested deeper than 1000 levels\n");
        // Nothing of the value was read as a text cut short: no line of a walk that left its deeper part out.
        EXPECT_EQ(loggedCount("left out"), 0u);
        EXPECT_TRUE(logLines().empty());
    }
    // A file is opened by nothing of it, also not with a mode read from it.
    EXPECT_FALSE(Qvl::OpenedFile::getFile(1));
    // fileRead's delimiter, read from an open file.
    const int64_t id = intOf(callBuiltIn(Token::_fileOpen, {makeString(file)}));
    ASSERT_GE(id, 1);
    std::filesystem::remove(logPath());
    EXPECT_EQ(describeCall(Token::_fileRead, {makeInt(id), deep}), "Error");
    EXPECT_EQ(scriptErrorLog(), "text of containers nested deeper than 1000 levels\n");
    EXPECT_EQ(describeCall(Token::_fileRead, {makeInt(id)}), "String line\n");
}

} // namespace
} // namespace QvlBuiltinsTesting
