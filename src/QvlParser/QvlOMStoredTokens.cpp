// The token table of the stored value node: the reserved words of the script language and the two lookups
// between a word and its `Token`. The tables fill lazily on the first lookup.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// The two maps are inverses of each other and are filled together by defineToken. Being static,
// they serve all nodes at once.
std::map<Token, std::string> OMStored::fTokenToStrMap;
std::unordered_map<std::string, Token> OMStored::fStrToTokenMap;

// Keeps the tables one to one: a token has one word and a word has one token. A pair that repeats
// either half is refused with false.
bool OMStored::defineToken(Token token, const std::string& tokenStr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fTokenToStrMap.find(token) == fTokenToStrMap.end());
        // Both checks run before the first write, so a refused pair leaves both maps unchanged. A
        // second token for "break" passes the check above, fails here, and is not left behind in
        // the token map.
        SANITY_CHECK(fStrToTokenMap.find(tokenStr) == fStrToTokenMap.end());
        fTokenToStrMap[token] = tokenStr;
        fStrToTokenMap[tokenStr] = token;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Statement keywords and literal words first, then the built-in function names. The first failing
// definition stops the filling; the pairs defined before it stay.
bool OMStored::initTokens() {
    // Becomes true only after the last definition. A run over tables that are already filled fails
    // at its first word, "break", which is why the lookups call this only when their map is empty.
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(defineToken(Token::_break, "break"));
        SANITY_CHECK(defineToken(Token::_debugger, "debugger"));
        SANITY_CHECK(defineToken(Token::_do, "do"));
        SANITY_CHECK(defineToken(Token::_else, "else"));
        SANITY_CHECK(defineToken(Token::_false, "false"));
        SANITY_CHECK(defineToken(Token::_for, "for"));
        SANITY_CHECK(defineToken(Token::_function, "function"));
        // This first run also holds names such as getEnv, indexOf and substr. The order has no
        // effect on lookups; it only decides which pairs exist if a definition fails.
        SANITY_CHECK(defineToken(Token::_getEnv, "getEnv"));
        SANITY_CHECK(defineToken(Token::_if, "if"));
        SANITY_CHECK(defineToken(Token::_indexOf, "indexOf"));
        SANITY_CHECK(defineToken(Token::_isNaN, "isNaN"));
        SANITY_CHECK(defineToken(Token::_length, "length"));
        // Words are matched by exact case: "NaN" is found, "nan" is not.
        SANITY_CHECK(defineToken(Token::_NaN, "NaN"));
        SANITY_CHECK(defineToken(Token::_null, "null"));
        // A separate token from `exit` further down, since defineToken does not accept two words
        // for one token.
        SANITY_CHECK(defineToken(Token::_quit, "quit"));
        SANITY_CHECK(defineToken(Token::_reference, "reference"));
        SANITY_CHECK(defineToken(Token::_return, "return"));
        SANITY_CHECK(defineToken(Token::_stringify, "stringify"));
        SANITY_CHECK(defineToken(Token::_substr, "substr"));
        SANITY_CHECK(defineToken(Token::_toLowerCase, "toLowerCase"));
        SANITY_CHECK(defineToken(Token::_toString, "toString"));
        SANITY_CHECK(defineToken(Token::_toUpperCase, "toUpperCase"));
        SANITY_CHECK(defineToken(Token::_true, "true"));
        SANITY_CHECK(defineToken(Token::_typeof, "typeof"));
        SANITY_CHECK(defineToken(Token::_undefined, "undefined"));
        SANITY_CHECK(defineToken(Token::_var, "var"));
        SANITY_CHECK(defineToken(Token::_while, "while"));
        // A second alphabetical run starts here. A new word may go in either run, provided neither
        // its token nor its spelling occurs in the other.
        SANITY_CHECK(defineToken(Token::_abs, "abs"));
        SANITY_CHECK(defineToken(Token::_dirExists, "dirExists"));
        SANITY_CHECK(defineToken(Token::_enquote, "enquote"));
        SANITY_CHECK(defineToken(Token::_eval, "eval"));
        // Sharing a beginning with "eval" is no conflict, because the lookup compares whole words;
        // the same holds for "sqr" and "sqrt".
        SANITY_CHECK(defineToken(Token::_evalScript, "evalScript"));
        SANITY_CHECK(defineToken(Token::_exit, "exit"));
        SANITY_CHECK(defineToken(Token::_fileClose, "fileClose"));
        SANITY_CHECK(defineToken(Token::_fileExists, "fileExists"));
        SANITY_CHECK(defineToken(Token::_fileOpen, "fileOpen"));
        SANITY_CHECK(defineToken(Token::_fileRead, "fileRead"));
        SANITY_CHECK(defineToken(Token::_fileWrite, "fileWrite"));
        SANITY_CHECK(defineToken(Token::_logError, "logError"));
        SANITY_CHECK(defineToken(Token::_logNote, "logNote"));
        SANITY_CHECK(defineToken(Token::_logTrace, "logTrace"));
        SANITY_CHECK(defineToken(Token::_logWarning, "logWarning"));
        SANITY_CHECK(defineToken(Token::_output, "output"));
        SANITY_CHECK(defineToken(Token::_parentPath, "parentPath"));
        SANITY_CHECK(defineToken(Token::_parseFloat, "parseFloat"));
        SANITY_CHECK(defineToken(Token::_parseInt, "parseInt"));
        SANITY_CHECK(defineToken(Token::_parseScript, "parseScript"));
        SANITY_CHECK(defineToken( Token::_pathSegmentFromLeft, "pathSegmentFromLeft"));
        SANITY_CHECK(defineToken( Token::_pathSegmentFromRight, "pathSegmentFromRight"));
        SANITY_CHECK(defineToken(Token::_pop, "pop"));
        SANITY_CHECK(defineToken(Token::_push, "push"));
        SANITY_CHECK(defineToken(Token::_readFile, "readFile"));
        SANITY_CHECK(defineToken(Token::_scriptFilePath, "scriptFilePath"));
        SANITY_CHECK(defineToken(Token::_sendData, "sendData"));
        SANITY_CHECK(defineToken(Token::_setDataRequestCallBack, "setDataRequestCallBack"));
        SANITY_CHECK(defineToken(Token::_size, "size"));
        SANITY_CHECK(defineToken(Token::_sqr, "sqr"));
        SANITY_CHECK(defineToken(Token::_sqrt, "sqrt"));
        SANITY_CHECK(defineToken(Token::_stdErr, "stdErr"));
        SANITY_CHECK(defineToken(Token::_stdIn, "stdIn"));
        SANITY_CHECK(defineToken(Token::_stdOut, "stdOut"));
        SANITY_CHECK(defineToken(Token::_sysInfo, "sysInfo"));
        SANITY_CHECK(defineToken(Token::_writeFile, "writeFile"));
        SANITY_CHECK(defineToken(Token::_yield, "yield"));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

Token OMStored::strToToken(const std::string& text) {
    // The result of the filling is not looked at: a word whose definition was not reached is
    // simply not found below.
    if (fStrToTokenMap.empty()) initTokens();
    const auto iter = fStrToTokenMap.find(text);
    // Token::_none means that the text is no reserved word, as for a script's own variable name
    // such as "total".
    return iter == fStrToTokenMap.end() ? Token::_none : iter->second;
}

// The reference points into the map. Later insertions leave it valid, as std::map does not move
// its elements, but resetTokenTablesForTests ends its life.
const std::string& OMStored::tokenToStr(Token token) {
    if (fTokenToStrMap.empty()) initTokens();
    const auto iter = fTokenToStrMap.find(token);
    // Token::_none has no entry and takes the fallback. The fallback must be a lasting object,
    // since a reference to a local string would dangle.
    return iter == fTokenToStrMap.end() ? Utils::EMPTY_STRING : iter->second;
}

// Both maps have to be cleared together. With only one emptied, the next lookup in it would call
// initTokens, and defineToken would refuse "break" because the other map still holds it. The next
// lookup after a full reset fills the tables again.
void OMStored::resetTokenTablesForTests() {
    fTokenToStrMap.clear();
    fStrToTokenMap.clear();
}

} // namespace Qvl
