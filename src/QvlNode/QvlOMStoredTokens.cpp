// The word table of the stored value node: the reserved words of the script language (the token table in
// QvlNode/QvlToken.h) and the two lookups between a word and its `Token`. The tables fill on the first lookup.
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

std::map<Token, std::string> OMStored::fTokenToStrMap;
std::unordered_map<std::string, Token> OMStored::fStrToTokenMap;

bool OMStored::defineToken(Token token, const std::string& tokenStr) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fTokenToStrMap.find(token) == fTokenToStrMap.end());
        SANITY_CHECK(fStrToTokenMap.find(tokenStr) == fStrToTokenMap.end());
        fTokenToStrMap[token] = tokenStr;
        fStrToTokenMap[tokenStr] = token;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

namespace {

// One row of the token table as the word table takes it: the pair and the name of the `Token` member.
struct TokenDefinition {
    Token token;
    const char* word;
    const char* member;
};

#define QVL_TOKEN_DEFINITION(token, value, word, ...) {Token::token, word, #token},
constexpr TokenDefinition TOKEN_DEFINITIONS[] = {QVL_TOKEN_TABLE(QVL_TOKEN_DEFINITION, QVL_TOKEN_DEFINITION)};
#undef QVL_TOKEN_DEFINITION

} // namespace

// The rows of the token table in their order. The first failing definition stops the filling and is logged as
// the failed check of its call, `defineToken(Token::_abs, "abs")`; the two path words' calls are quoted with a
// blank after the parenthesis. These texts are fixed: readers of the log match them. The pairs defined before
// the failure stay.
bool OMStored::initTokens() {
    for (const TokenDefinition& definition : TOKEN_DEFINITIONS) {
        if (defineToken(definition.token, definition.word)) continue;
        const bool blank =
            definition.token == Token::_pathSegmentFromLeft || definition.token == Token::_pathSegmentFromRight;
        LOG_ERROR(std::string("SANITY_CHECK failed: 'defineToken(") + (blank ? " " : "") + "Token::" +
                  definition.member + ", \"" + definition.word + "\")' evaluates to false");
        return false;
    }
    return true;
}

Token OMStored::strToToken(const std::string& text) {
    if (fStrToTokenMap.empty()) initTokens();
    const auto iter = fStrToTokenMap.find(text);
    return iter == fStrToTokenMap.end() ? Token::_none : iter->second;
}

const std::string& OMStored::tokenToStr(Token token) {
    if (fTokenToStrMap.empty()) initTokens();
    const auto iter = fTokenToStrMap.find(token);
    return iter == fTokenToStrMap.end() ? Utils::EMPTY_STRING : iter->second;
}

void OMStored::resetTokenTablesForTests() {
    fTokenToStrMap.clear();
    fStrToTokenMap.clear();
}

} // namespace Qvl
