// The built-in functions on texts: enquote, indexOf, substr, toLowerCase, toUpperCase, toString and
// stringify.
#include <algorithm>
#include <cstdint>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlLongWork.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Puts the text of the first argument between two quote characters, with its content escaped by
// encodeString for that quote. An optional second argument picks the quote.
OMNodePtr Builtins::ftn_enquote(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    // The result starts undefined and is what each early leave returns, so a missing argument
    // gives undefined, while a refused text gives the Error that the helper stored in it.
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        char quote = '"';
        if (resolution.getArgumentCount() >= 2) {
            const OMNodePtr quoteCharNode = resolution.getArgument(1);
            SANITY_CHECK(quoteCharNode);
            std::string quoteText;
            // Only the first byte of the second argument's text counts: "'x" quotes with a single
            // quote, and an empty text keeps the double quote.
            if (!Builtins::argumentText(*quoteCharNode, quoteText, *result)) QVL_LEAVE
            if (!quoteText.empty()) quote = quoteText[0];
        }
        // A stored text is read in place. The escapes go piece by piece: a long text looks between pieces for
        // a time-out or a termination (stopped, there is no value), and a result past the text cap is refused
        // (its value is an Error).
        const OMStored* const stored = thisNode->asStoredNode();
        const std::string* text = stored ? stored->getStringPayload() : nullptr;
        // Declared outside the branch below because `text` may point to it until the loop has
        // ended.
        std::string textRead;
        if (!text) {
            if (!Builtins::argumentText(*thisNode, textRead, *result)) QVL_LEAVE
            text = &textRead;
        }
        std::string quoted(1, quote);
        bool stopped = false;
        bool tooLong = false;
        // An empty text skips the loop and gives just the two quotes.
        for (size_t done = 0; done < text->size() && !tooLong;) {
            // The first piece is encoded without asking, so a text of at most CHECK_BYTES never
            // stops here.
            stopped = done > 0 && LongWork::mustStop();
            if (stopped) break;
            const size_t piece = std::min(LongWork::CHECK_BYTES, text->size() - done);
            // Pieces are cut at a byte count, wherever that falls in the text. Joining them equals
            // encoding the whole only as long as encodeString treats each byte without regard to
            // its neighbours.
            quoted += Utils::encodeString(text->substr(done, piece), quote);
            // The 1 stands for the closing quote, which is added after the loop. With a cap of 10,
            // 9 bytes so far still pass and 10 are refused.
            tooLong = quoted.size() + 1 > OMStored::maxTextLength();
            done += piece;
        }
        // Leaving before anything is stored drops the partly built text.
        if (stopped) QVL_LEAVE
        if (tooLong) {
            SANITY_CHECK(OMNode::setTextTooLong(*result));
            QVL_LEAVE
        }
        quoted += quote;
        SANITY_CHECK(result->setMovedString(std::move(quoted)));
    QVL_BLOCK_END
    return result;
}

// Gives the zero-based byte position of the second text in the first, or -1 when it does not occur
// or either text is empty.
OMNodePtr Builtins::ftn_indexOf(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 2)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string haystack;
        if (!Builtins::argumentText(*thisNode, haystack, *result)) QVL_LEAVE
        if (haystack.empty()) {
            // Decided before the second argument is read, so an empty first text gives -1 even
            // where the second would be refused as too long.
            result->set(int64_t{-1});
            QVL_LEAVE
        }
        const OMNodePtr needleNode = resolution.getArgument(1);
        SANITY_CHECK(needleNode);
        std::string needle;
        if (!Builtins::argumentText(*needleNode, needle, *result)) QVL_LEAVE
        if (needle.empty()) {
            // Needs its own case, since std::string::find would report an empty text as found at
            // the start position.
            result->set(int64_t{-1});
            QVL_LEAVE
        }
        size_t start = 0;
        // The start position counts only in a call of exactly three arguments; one outside the text is
        // passed over and the search starts at 0.
        if (resolution.getArgumentCount() == 3) {
            const OMNodePtr fromPosNode = resolution.getArgument(2);
            SANITY_CHECK(fromPosNode);
            // The position is truncated toward zero: 2.9 gives 2 and -0.5 gives 0. NaN becomes
            // -2^63, which the range test below passes over.
            const int64_t from = Builtins::toInt64(fromPosNode->getAsNum());
            // The sign is tested first, so the cast to unsigned never sees a negative value. A
            // position equal to the size is outside too: in "abcabc", searching "abc" from 3 gives
            // 3, but from 6 it starts over and gives 0.
            if (from >= 0 && static_cast<uint64_t>(from) < haystack.size()) start = static_cast<size_t>(from);
        }
        // The position found counts from the beginning of the text, not from `start`.
        const size_t found = haystack.find(needle, start);
        result->set(found == std::string::npos ? int64_t{-1} : static_cast<int64_t>(found));
    QVL_BLOCK_END
    return result;
}

// Gives the bytes from a zero-based position on, up to an optional length. Without the optional
// arguments it gives the whole text, and a start at or past the end gives an empty text.
OMNodePtr Builtins::ftn_substr(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string text;
        if (!Builtins::argumentText(*thisNode, text, *result)) QVL_LEAVE
        uint64_t from = 0;
        uint64_t length = UINT64_MAX;
        const uint64_t argumentCount = resolution.getArgumentCount();
        if (argumentCount >= 2) {
            const OMNodePtr fromNode = resolution.getArgument(1);
            SANITY_CHECK(fromNode);
            // A negative start does not count from the end: -1 wraps to 2^64-1, past the end of
            // the text, and the result is empty. NaN becomes 2^63 and ends the same way.
            from = Builtins::toUInt64(fromNode->getAsNum());
        }
        if (argumentCount >= 3) {
            const OMNodePtr lengthNode = resolution.getArgument(2);
            SANITY_CHECK(lengthNode);
            // A negative length wraps to a huge one and so means the rest of the text: "hello"
            // from 1 with length -1 gives "ello". A length of -0.5 truncates to 0 and gives an
            // empty text.
            length = Builtins::toUInt64(lengthNode->getAsNum());
        }
        // substr takes at most what is left after `from`, so a length beyond the end is safe.
        result->set(from < text.size() ? text.substr(static_cast<size_t>(from), static_cast<size_t>(length))
                                       : std::string());
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_toLowerCase(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string text;
        // A value that is not a text is converted by its text value first; when that is refused,
        // the Error already in `result` is returned.
        if (!Builtins::argumentText(*thisNode, text, *result)) QVL_LEAVE
        result->set(Utils::toLower(text));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_toUpperCase(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string text;
        if (!Builtins::argumentText(*thisNode, text, *result)) QVL_LEAVE
        result->set(Utils::toUpper(text));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_toString(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        // A text is given as it is; every other value as its display text, an Error when that would pass the
        // text cap or the walk limit.
        if (thisNode->getType() == OMType::String) {
            // This branch skips the cap check that other values go through below.
            result->set(thisNode->getString());
            QVL_LEAVE
        }
        std::string text;
        // When this fails, `result` is returned as the call left it and `text` is dropped.
        if (!OMNode::displayTextWithinCap(*thisNode, text, *result)) QVL_LEAVE
        result->setMovedString(std::move(text));
    QVL_BLOCK_END
    return result;
}

// Unlike toString, has no shortcut for a value that is already a text: every type goes through the
// accessor's stringifyWithinCap.
OMNodePtr Builtins::ftn_stringify(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string text;
        // `text` is moved into the result only on success, so a failure's outcome in `result` is
        // not overwritten.
        if (!OMAccessor(thisNode).stringifyWithinCap(text, *result)) QVL_LEAVE
        result->setMovedString(std::move(text));
    QVL_BLOCK_END
    return result;
}

} // namespace Qvl
