// The parser states of literals: strings in double and single quotes with their escapes, here-documents,
// array literals, the decision what a '{' in operand position starts, map literals with quoted and unquoted
// attribute names, and comments. The same syntax reads back the JSON-like text the object model writes.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlDataText.h"
#include "QvlParser/QvlParseFrame.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The characters of an unquoted attribute name: letters, digits, '%' and '_' (not first a digit).
bool isAttributeNameChar(int c) { return isLetter(c) || isDigit(c) || c == '%' || c == '_'; }

int byteAt(std::string_view run, size_t index) { return static_cast<unsigned char>(run[index]); }

// The length of the quoted text at the start of `run`, both quotes included, when its body holds no escape
// and no byte 0 (which the character states treat apart); 0 when it is not plain or not whole.
size_t plainQuotedLength(std::string_view run) {
    const int quote = byteAt(run, 0);
    for (size_t i = 1; i < run.size(); ++i) {
        switch (ScriptRules::inString(byteAt(run, i), quote)) {
        case ScriptRules::InString::TEXT:
            break;
        case ScriptRules::InString::CLOSE:
            return i + 1;
        default:
            return 0;
        }
    }
    return 0;
}

// Where the blanks from `from` on end in `run` (its size when they run to its end).
size_t skipRunBlanks(std::string_view run, size_t from) {
    while (from < run.size() && isBlank(byteAt(run, from))) ++from;
    return from;
}

// Containers a plain value may nest at most: deeper ones, and any near the nesting cap, take the usual path
// with its checks. Each container level is up to two levels of nested parses (its element or value, and a
// map's first name).
constexpr uint64_t MAX_PLAIN_CONTAINER_LEVELS = 16;

uint64_t plainContainerLevels(uint64_t nestLevel) {
    if (nestLevel + 2 >= OMStored::MAX_PARSE_NEST_LEVEL) return 0;
    return std::min(MAX_PLAIN_CONTAINER_LEVELS, (OMStored::MAX_PARSE_NEST_LEVEL - nestLevel - 2) / 2);
}

// The elements of the arrays being read, innermost last: each array gathers its elements here and takes
// them over in one vector of their count at its ']', instead of growing its own vector element by element.
using GatheredElements = std::vector<OMNodePtr>;

// The list is kept per thread between reads (a read never starts another), and emptied of its room once it
// grew large for a long array.
GatheredElements& gatheredElements() {
    static thread_local GatheredElements list;
    return list;
}
constexpr size_t MAX_KEPT_GATHERED = 1024;

std::shared_ptr<OMStored> plainValueAtHand(std::string_view run, size_t& pos, uint64_t levelsLeft,
                                           GatheredElements& gathered);

// The most characters one step takes from the run at hand: a step of the parse stays short whatever the
// stream holds (a string stream holds all of its text), so a slice ends near its end. A value longer than
// this, or one that does not end within it, takes the nested parse, member by member.
constexpr size_t MAX_RUN_PER_STEP = 16 * 1024;

std::string_view runAtHand(InputStream& stream) {
    const std::string_view run = stream.bufferedRun();
    return run.size() > MAX_RUN_PER_STEP ? run.substr(0, MAX_RUN_PER_STEP) : run;
}

// A plain quoted name (the empty name included) at `pos`, the blanks after it and its ':'; `pos` then stands
// after the ':' and `name` shows the name's characters in the run.
bool plainNameAtHand(std::string_view run, size_t& pos, std::string_view& name) {
    if (pos >= run.size() || (run[pos] != '"' && run[pos] != '\'')) return false;
    const size_t length = plainQuotedLength(run.substr(pos));
    if (length < 2) return false;
    const size_t colon = skipRunBlanks(run, pos + length);
    if (colon >= run.size() || run[colon] != ':') return false;
    name = run.substr(pos + 1, length - 2);
    pos = colon + 1;
    return true;
}

// After a member of a container: blanks, then a ',' (stepped over with the blanks after it) or the closing
// bracket (left where it stands for the loop to end at). False for anything else and at the end of the run.
bool toNextMemberAtHand(std::string_view run, size_t& at, char close) {
    at = skipRunBlanks(run, at);
    if (at >= run.size() || (run[at] != ',' && run[at] != close)) return false;
    if (run[at] == ',') at = skipRunBlanks(run, at + 1);
    return true;
}

// An array literal at `pos` (its '['): plain elements separated by ',', a ',' before the ']' allowed.
std::shared_ptr<OMStored> plainArrayAtHand(std::string_view run, size_t& pos, uint64_t levelsLeft,
                                           GatheredElements& gathered) {
    const size_t first = gathered.size();
    // On every way out the gathered elements of this array go (the ones of a failed array with it).
    struct DropGathered {
        GatheredElements& list;
        size_t from;
        ~DropGathered() { list.resize(from); }
    } dropGathered{gathered, first};
    size_t at = skipRunBlanks(run, pos + 1);
    while (at < run.size() && run[at] != ']') {
        std::shared_ptr<OMStored> element = plainValueAtHand(run, at, levelsLeft - 1, gathered);
        if (!element) return nullptr;
        gathered.push_back(std::move(element));
        if (!toNextMemberAtHand(run, at, ']')) return nullptr;
    }
    if (at >= run.size()) return nullptr;
    pos = at + 1;
    OMArray elements(std::make_move_iterator(gathered.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(gathered.end()));
    return OMStored::literalArrayFactory(std::move(elements));
}

// A map literal at `pos` (its '{'): plain quoted names, each with a plain value, separated by ',', a ','
// before the '}' allowed; a name given twice keeps the later value.
std::shared_ptr<OMStored> plainMapAtHand(std::string_view run, size_t& pos, uint64_t levelsLeft,
                                         GatheredElements& gathered) {
    std::shared_ptr<OMStored> map = OMStored::undefinedFactory();
    if (!map->setEmptyMap()) return nullptr;
    OMMap& members = *map->getMap();
    size_t at = skipRunBlanks(run, pos + 1);
    std::string_view name;
    while (at < run.size() && run[at] != '}') {
        if (!plainNameAtHand(run, at, name)) return nullptr;
        at = skipRunBlanks(run, at);
        std::shared_ptr<OMStored> value = plainValueAtHand(run, at, levelsLeft - 1, gathered);
        if (!value) return nullptr;
        // Names in ascending order (as the object model writes maps) go in after the last one at once; any
        // other name is searched for as usual.
        members.insert_or_assign(members.end(), std::string(name), std::move(value));
        if (!toNextMemberAtHand(run, at, '}')) return nullptr;
    }
    if (at >= run.size()) return nullptr;
    pos = at + 1;
    return map;
}

// A plain value at `pos`: a quoted text without escapes, a number with or without a '-', true, false or
// null, or an array or map of plain values within `levelsLeft` container levels; `pos` then stands after it.
// Null when the value is anything else or not whole in the run.
std::shared_ptr<OMStored> plainValueAtHand(std::string_view run, size_t& pos, uint64_t levelsLeft,
                                           GatheredElements& gathered) {
    if (pos >= run.size()) return nullptr;
    const int first = byteAt(run, pos);
    size_t length = 0;
    std::shared_ptr<OMStored> node;
    if (first == '[' || first == '{') {
        if (levelsLeft == 0) return nullptr;
        return first == '[' ? plainArrayAtHand(run, pos, levelsLeft, gathered)
                            : plainMapAtHand(run, pos, levelsLeft, gathered);
    }
    if (first == '"' || first == '\'') {
        length = plainQuotedLength(run.substr(pos));
        // A text past the text cap goes the usual way, which refuses it.
        if (length == 0 || length - 2 > OMStored::maxTextLength()) return nullptr;
        node = OMStored::literalTextFactory(run.substr(pos + 1, length - 2));
    } else if (isDigit(first)) {
        node = DataText::numberAtHand(run.substr(pos), length, false);
    } else if (first == '-' && pos + 1 < run.size() && isDigit(byteAt(run, pos + 1))) {
        node = DataText::numberAtHand(run.substr(pos + 1), length, true);
        ++length;
    } else if (isLetter(first)) {
        while (pos + length < run.size() && isNameChar(byteAt(run, pos + length), true)) ++length;
        // A word up to the end of the run may go on beyond it.
        if (pos + length >= run.size()) return nullptr;
        const std::string_view word = run.substr(pos, length);
        if (word == "true" || word == "false") {
            node = OMStored::literalBoolFactory(word == "true");
        } else if (word == "null") {
            node = OMStored::literalNullFactory();
        }
    }
    if (node) pos += length;
    return node;
}

} // namespace

// --- the characters at hand ---------------------------------------------------------------------------------
//
// A document of literals spends most of its characters in plain values and names. Read one step per
// character, each value through a nested parse with its own frame, they cost far more than the text they
// hold; scanned from the characters the stream has at hand they cost little. These paths give what the
// character states give and stop short of anything those would treat otherwise (escapes, comments,
// operators after a value, unquoted or empty names, the end of what is at hand): such input goes the usual
// way from where it stands, nothing of it read. The stream is never read past what it has at hand, so a
// stream that runs dry pauses the parse where it always did.

bool ParseFrame::takeLiteralAtHand(OMNodePtr& value) {
    const uint64_t levels = plainContainerLevels(nestLevel);
    if (levels == 0) return false;
    const std::string_view run = runAtHand(*stream);
    if (run.empty() || byteAt(run, 0) != c) return false;
    size_t end = 0;
    GatheredElements& gathered = gatheredElements();
    std::shared_ptr<OMStored> node = plainValueAtHand(run, end, levels, gathered);
    if (gathered.capacity() > MAX_KEPT_GATHERED) GatheredElements().swap(gathered);
    if (!node) return false;
    // The value must end here: blanks, then the ',' or the closer of the bracket it stands in, where the nested
    // parse would stop.
    end = skipRunBlanks(run, end);
    if (end >= run.size() || (run[end] != ',' && byteAt(run, end) != closerOf(openBracket))) return false;
    stream->skipBuffered(end);
    // The nested parse lets the stream discard what it has read when it stores its value.
    stream->dropConsumedInput();
    value = std::move(node);
    return true;
}

bool ParseFrame::takeSeparatorAtHand() {
    const std::string_view run = stream->bufferedRun();
    if (run.empty() || run[0] != ',') return false;
    stream->skipBuffered(skipRunBlanks(run.substr(0, MAX_RUN_PER_STEP), 1));
    return true;
}

bool ParseFrame::takeFirstAttributeNameAtHand() {
    if (plainContainerLevels(nestLevel) == 0) return false;
    const std::string_view run = runAtHand(*stream);
    if (run.empty() || byteAt(run, 0) != c) return false;
    size_t afterColon = 0;
    std::string_view name;
    if (!plainNameAtHand(run, afterColon, name)) return false;
    std::shared_ptr<OMStored> map = OMStored::undefinedFactory();
    if (!map || !map->setEmptyMap()) return false;
    openBracePos = stream->getPos();
    // Taken before the stream moves on: the name shows characters of the run, which the discard may free.
    propertyName.assign(name);
    // The nested parse of the name stores it at the ':' and lets the stream discard what it has read.
    stream->skipBuffered(afterColon - 1);
    stream->dropConsumedInput();
    stream->advance();
    openArrayOrMapNode = std::move(map);
    parseState = State::ATTRIBUTE_VALUE;
    return true;
}

void ParseFrame::appendQuotedRunAtHand(char quote) {
    const std::string_view run = runAtHand(*stream);
    size_t length = 0;
    while (length < run.size() &&
           ScriptRules::inString(byteAt(run, length), static_cast<unsigned char>(quote)) ==
               ScriptRules::InString::TEXT) {
        ++length;
    }
    literalText.append(run.data(), length);
    stream->skipBuffered(length);
}

// --- strings ------------------------------------------------------------------------------------------------

//
// The text is collected raw, backslashes included, and decoded once at the closing quote. Strings may span
// lines; an escaped quote never ends the literal.

uint32_t ParseFrame::onQuotedString() {
    QVL_BLOCK_BEGIN
        const bool doubleQuoted = parseState == State::DOUBLE_QUOTED_STRING;
        if (c < 0) return failAtEnd();
        // (No switch: a failed check leaves the block.)
        const ScriptRules::InString step = ScriptRules::inString(c, doubleQuoted ? '"' : '\'');
        if (step == ScriptRules::InString::CLOSE) {
            SANITY_CHECK(! operand);
            // Text without a backslash decodes to itself.
            if (literalText.find('\\') != std::string::npos) literalText = Utils::decodeString(literalText);
            // A text past the text cap fails the statement, as a tree past the nesting cap does; the closing
            // quote is read first, so that reading over the rest of the statement starts in code.
            if (literalText.size() > OMStored::maxTextLength()) {
                Utils::clearBuffer(literalText);
                stream->advance();
                return fail("text too long");
            }
            operand = OMStored::undefinedFactory();
            SANITY_CHECK(operand->set(literalText));
            literalText.clear();
            return push(std::move(operand), &ParseFrame::afterLiteralPushed);
        }
        if (step == ScriptRules::InString::ESCAPE) {
            literalText.push_back('\\');
            parseState = doubleQuoted ? State::DOUBLE_QUOTED_STRING_ESCAPE : State::SINGLE_QUOTED_STRING_ESCAPE;
            return consume();
        }
        if (step == ScriptRules::InString::BYTE_ZERO) return fail("unexpected end of string in quoted string");
        literalText.push_back(static_cast<char>(c));
        stream->advance();
        appendQuotedRunAtHand(doubleQuoted ? '"' : '\'');
        return ParseStep::READ;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onQuotedStringEscape() {
    if (c < 0) return failAtEnd();
    literalText.push_back(static_cast<char>(c));
    parseState = parseState == State::DOUBLE_QUOTED_STRING_ESCAPE ? State::DOUBLE_QUOTED_STRING
                                                                  : State::SINGLE_QUOTED_STRING;
    return consume();
}

// A literal that ends at its closing character ('"', ''', ']' or '}' after a value) steps over it.
uint32_t ParseFrame::afterLiteralPushed() {
    parseState = State::OPERATOR_EXPECTED;
    return consume();
}

// --- here-documents -----------------------------------------------------------------------------------------
//
// Two '<' where an operand is expected, optional blanks, a name, optional spaces and tabs and a line end;
// then body lines up to a line that begins with the name and goes on with no name character. The text is
// kept as it is (no escapes), without the line end just before the terminator line.

uint32_t ParseFrame::onHereDocSecondLess() {
    if (!ScriptRules::isSecondLess(c)) return fail("unexpected character");
    parseState = State::HEREDOC_NAME_START;
    return consume();
}

uint32_t ParseFrame::onHereDocNameStart() {
    if (c < 0) return failAtEnd();
    switch (ScriptRules::beforeName(c)) {
    case ScriptRules::Header::SKIP:
        return consume();
    case ScriptRules::Header::NAME:
        hereDoc.name().assign(1, static_cast<char>(c));
        parseState = State::HEREDOC_NAME;
        return consume();
    default:
        return failSilently();
    }
}

uint32_t ParseFrame::onHereDocName() {
    if (!ScriptRules::continuesName(c)) return reread(State::AFTER_HEREDOC_NAME);
    hereDoc.name().push_back(static_cast<char>(c));
    return consume();
}

uint32_t ParseFrame::onAfterHereDocName() {
    if (c < 0) {
        // The input ended right after the name: a here-document that the input ends in.
        hereDoc.name().clear();
        return failAtEnd();
    }
    const ScriptRules::Header step = ScriptRules::afterName(c);
    if (step == ScriptRules::Header::SKIP) return consume();
    hereDocText.clear();
    hereDoc.begin();
    switch (step) {
    case ScriptRules::Header::BODY:
        parseState = State::HEREDOC_BODY;
        return consume();
    case ScriptRules::Header::AFTER_CR:
        parseState = State::HEREDOC_AFTER_CR;
        return consume();
    default:
        return failSilently();
    }
}

uint32_t ParseFrame::onHereDocAfterCr() {
    parseState = State::HEREDOC_BODY;
    if (ScriptRules::completesCrLf(c)) return consume();
    return ParseStep::DISPATCH;
}

// One body character. No line end is held at the start, so the first body line is never the terminator.
uint32_t ParseFrame::onHereDocBody() {
    QVL_BLOCK_BEGIN
        if (c < 0 && !hereDoc.isNameMatched()) {
            // The input ended inside the body, before a terminator line: a syntax error, as a string that the
            // input ends in is.
            hereDoc.name().clear();
            hereDoc.begin();
            Utils::clearBuffer(hereDocText);
            return failAtEnd();
        }
        if (hereDoc.take(c, &hereDocText) != ScriptRules::HereDocBody::END) return consume();
        // The terminator: the held line end is dropped; `c`, right after the name, stays unread.
        SANITY_CHECK(! operand);
        // A text past the text cap fails the statement, as a quoted one does.
        if (hereDocText.size() > OMStored::maxTextLength()) {
            hereDoc.name().clear();
            hereDoc.begin();
            Utils::clearBuffer(hereDocText);
            return fail("text too long");
        }
        operand = OMStored::factory(hereDocText);
        SANITY_CHECK(operand);
        hereDoc.name().clear();
        hereDoc.begin();
        hereDocText.clear();
        return push(std::move(operand), &ParseFrame::afterHereDocPushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterHereDocPushed() { return reread(State::OPERATOR_EXPECTED); }

// --- array literals -----------------------------------------------------------------------------------------

uint32_t ParseFrame::onArrayElementExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == ']') return endArray();
    if (takeLiteralAtHand(elementNode)) {
        subParseSuccess = true;
        // The ',' after the element and the blanks after it, when at hand, are read in the same step: the
        // next step begins where the next element does.
        const uint32_t step = afterArrayElement();
        if (parseState == State::AFTER_ARRAY_ELEMENT && takeSeparatorAtHand()) {
            parseState = State::ARRAY_ELEMENT_EXPECTED;
        }
        return step;
    }
    elementNode = OMStored::undefinedFactory();
    return nested(elementNode, ParseType::ARRAY_ELEMENT, &ParseFrame::afterArrayElement);
}

uint32_t ParseFrame::afterArrayElement() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) {
            elementNode->setError();
            return fail("parse error in array");
        }
        SANITY_CHECK(openArrayOrMapNode);
        SANITY_CHECK(openArrayOrMapNode->push(elementNode));
        elementNode.reset();
        return moveTo(State::AFTER_ARRAY_ELEMENT);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onAfterArrayElement() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == ',') {
        parseState = State::ARRAY_ELEMENT_EXPECTED;
        return consume();
    }
    if (c == ']') return endArray();
    return fail("unexpected character expecting , or ] in array");
}

uint32_t ParseFrame::endArray() {
    QVL_BLOCK_BEGIN
        closeBracket();
        SANITY_CHECK(! operand);
        operand = std::move(openArrayOrMapNode);
        openArrayOrMapNode.reset();
        return push(std::move(operand), &ParseFrame::afterLiteralPushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- '{' where an operand is expected -----------------------------------------------------------------------
//
// The first expression inside the braces is read as a statement. When that works, what follows it decides
// between a map literal and a scope of statements; when it fails, the braces are read again from their first
// character as a map literal (the error of the first attempt stays in the log). Braces that turn out to be a
// map literal after a first statement that worked are read again from their start as well, so that their first
// attribute name is read by the rules of every other name.

uint32_t ParseFrame::onAfterOpenBrace() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        if (c == '}') {
            // Empty braces: an empty map, or an empty block where a block is expected.
            closeBracket();
            operand = parseType == ParseType::BLOCK_START ? OMStored::undefinedFactory() : OMStored::mapFactory();
            return push(std::move(operand), &ParseFrame::afterScopePushed);
        }
        // A byte 0 begins neither a statement nor a name: a syntax error, as wherever an operand is expected.
        if (c == 0) return fail("unexpected character");
        if (takeFirstAttributeNameAtHand()) return ParseStep::READ;
        operand = OMStored::undefinedFactory();
        // The stream keeps what the first statement reads, to read it again as a map literal.
        openBracePos = stream->getPos();
        const uint32_t step = nested(operand, ParseType::ENCLOSED, &ParseFrame::afterFirstScopeStatement);
        if (step == ParseStep::NESTED) {
            openBraceHold = stream->holdFrom(openBracePos);
            holdsBraceStart = true;
            readsFirstStatement = true;
        }
        return step;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterFirstScopeStatement() {
    QVL_BLOCK_BEGIN
        readsFirstStatement = false;
        if (subParseSuccess) {
            // The hold stays: the character after the statement decides whether the braces are read again.
            SANITY_CHECK(! sequence);
            sequence = std::move(operand);
            operand.reset();
            return moveTo(State::AFTER_FIRST_EXPRESSION_IN_SCOPE);
        }
        operand.reset();
        return readBracesAgainAsMap();
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::readBracesAgainAsMap() {
    QVL_BLOCK_BEGIN
        sequence.reset();
        openArrayOrMapNode = OMStored::undefinedFactory();
        SANITY_CHECK(openArrayOrMapNode->setEmptyMap());
        const bool back = holdsBraceStart && stream->setPos(openBracePos);
        releaseBraceStart();
        // Read again from where they could not be reached, the braces would lose their first statement.
        if (!back) return fail("cannot read the braces again");
        return moveTo(State::ATTRIBUTE_NAME_EXPECTED);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

void ParseFrame::releaseBraceStart() {
    if (!holdsBraceStart) return;
    holdsBraceStart = false;
    stream->releaseHold(openBraceHold);
    openBraceHold = InputStream::NO_HOLD;
}

// --- map literals -------------------------------------------------------------------------------------------

uint32_t ParseFrame::onAttributeNameExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == '"') {
        parseState = State::DOUBLE_QUOTED_ATTRIBUTE_NAME;
        return consume();
    }
    if (c == '\'') {
        parseState = State::SINGLE_QUOTED_ATTRIBUTE_NAME;
        return consume();
    }
    // A '}' where a name is expected (after a ',', or at once in braces read again) ends the expression.
    if (c == '}') return endMap(false);
    if (isLetter(c) || c == '%' || c == '_') {
        literalText.assign(1, static_cast<char>(c));
        parseState = State::UNQUOTED_ATTRIBUTE_NAME;
        return consume();
    }
    return fail("invalid character while expecting attribute name");
}

uint32_t ParseFrame::onUnquotedAttributeName() {
    if (c < 0) return failAtEnd();
    if (isAttributeNameChar(c)) {
        literalText.push_back(static_cast<char>(c));
        return consume();
    }
    if (c == ':' || isBlank(c)) {
        propertyName.swap(literalText);
        literalText.clear();
        parseState = c == ':' ? State::ATTRIBUTE_VALUE : State::COLON_EXPECTED;
        return consume();
    }
    return fail("invalid character in attribute name");
}

uint32_t ParseFrame::onQuotedAttributeName() {
    const bool doubleQuoted = parseState == State::DOUBLE_QUOTED_ATTRIBUTE_NAME;
    if (c < 0) return failAtEnd();
    // A name takes the byte 0 as text.
    const ScriptRules::InString step = ScriptRules::inString(c, doubleQuoted ? '"' : '\'');
    if (step == ScriptRules::InString::CLOSE) {
        // Text without a backslash decodes to itself.
        if (literalText.find('\\') != std::string::npos) {
            propertyName = Utils::decodeString(literalText);
        } else {
            propertyName.swap(literalText);
        }
        literalText.clear();
        parseState = State::COLON_EXPECTED;
        return consume();
    }
    literalText.push_back(static_cast<char>(c));
    if (step == ScriptRules::InString::ESCAPE) {
        parseState = doubleQuoted ? State::DOUBLE_QUOTED_ATTRIBUTE_NAME_ESCAPE
                                  : State::SINGLE_QUOTED_ATTRIBUTE_NAME_ESCAPE;
        return consume();
    }
    stream->advance();
    appendQuotedRunAtHand(doubleQuoted ? '"' : '\'');
    return ParseStep::READ;
}

uint32_t ParseFrame::onQuotedAttributeNameEscape() {
    if (c < 0) return failAtEnd();
    literalText.push_back(static_cast<char>(c));
    parseState = parseState == State::DOUBLE_QUOTED_ATTRIBUTE_NAME_ESCAPE ? State::DOUBLE_QUOTED_ATTRIBUTE_NAME
                                                                          : State::SINGLE_QUOTED_ATTRIBUTE_NAME;
    return consume();
}

uint32_t ParseFrame::onColonExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c != ':') return failSilently();
    parseState = State::ATTRIBUTE_VALUE;
    return consume();
}

uint32_t ParseFrame::onAttributeValue() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(openArrayOrMapNode);
        SANITY_CHECK(openArrayOrMapNode->getMap());
        if (takeLiteralAtHand(elementNode)) {
            subParseSuccess = true;
            return afterAttributeValue();
        }
        elementNode = OMStored::undefinedFactory();
        return nested(elementNode, ParseType::ATTRIBUTE_VALUE, &ParseFrame::afterAttributeValue);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterAttributeValue() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) {
            elementNode->setError();
            return fail("parse error in object");
        }
        SANITY_CHECK(openArrayOrMapNode);
        const std::shared_ptr<OMMap>& map = openArrayOrMapNode->getMap();
        SANITY_CHECK(map);
        // A name given twice keeps the later value.
        (*map)[propertyName] = std::move(elementNode);
        elementNode.reset();
        propertyName.clear();
        return moveTo(State::AFTER_ATTRIBUTE_VALUE);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onAfterAttributeValue() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == ',') {
        parseState = State::ATTRIBUTE_NAME_EXPECTED;
        return consume();
    }
    if (c == '}') return endMap(true);
    return fail("unexpected character expecting , or }");
}

uint32_t ParseFrame::endMap(bool afterValue) {
    QVL_BLOCK_BEGIN
        closeBracket();
        SANITY_CHECK(openArrayOrMapNode);
        SANITY_CHECK(openArrayOrMapNode->getMap());
        SANITY_CHECK(! operand);
        operand = std::move(openArrayOrMapNode);
        openArrayOrMapNode.reset();
        return push(std::move(operand), afterValue ? &ParseFrame::afterLiteralPushed : &ParseFrame::afterScopePushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- comments -----------------------------------------------------------------------------------------------
//
// A comment leaves nothing behind: the state it interrupted goes on with the character after it. A '/'
// that starts no comment is stepped back over and read again by that state, now as an operator.

uint32_t ParseFrame::onCommentStart() {
    parseState = State::AFTER_SLASH;
    return consume();
}

uint32_t ParseFrame::onAfterSlash() {
    switch (ScriptRules::afterSlash(c)) {
    case ScriptRules::AfterSlash::LINE_COMMENT:
        parseState = State::LINE_COMMENT;
        return consume();
    case ScriptRules::AfterSlash::BLOCK_COMMENT:
        parseState = State::BLOCK_COMMENT;
        return consume();
    case ScriptRules::AfterSlash::NO_COMMENT:
        break;
    }
    slashIsOperator = true;
    stream->setPos(stream->getPos() - 1);
    endComment();
    return ParseStep::READ;
}

uint32_t ParseFrame::onLineComment() {
    if (c < 0) {
        endComment();
        return ParseStep::DISPATCH;
    }
    if (ScriptRules::endsLineComment(c)) endComment();
    return consume();
}

// Both states of a block comment: inside it, and after a '*' in it.
uint32_t ParseFrame::onBlockComment() {
    switch (ScriptRules::inBlockComment(c, parseState == State::BLOCK_COMMENT_AFTER_STAR)) {
    case ScriptRules::InBlockComment::CUT:
        endComment();
        return ParseStep::DISPATCH;
    case ScriptRules::InBlockComment::CLOSE:
        endComment();
        break;
    case ScriptRules::InBlockComment::STAR:
        parseState = State::BLOCK_COMMENT_AFTER_STAR;
        break;
    case ScriptRules::InBlockComment::TEXT:
        parseState = State::BLOCK_COMMENT;
        break;
    }
    return consume();
}

} // namespace Qvl
