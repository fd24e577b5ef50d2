// Number parsing of the stored value node: the scan of a text, of an input stream and the resumable scan
// the parser uses, all through one NumberScanner, and the storing of its result.
#include <cmath>
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlInputStream.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlNumberScanner.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// A radix above 36 has no digits for its upper values; the scan gives NaN and says why.
void reportRadixIfUnusable(const NumberScanner& scanner, int radix) {
    if (!scanner.isRadixValid() && OMNode::isScriptErrorWanted()) {
        OMNode::logScriptError(Utils::stringFormat("radix %d out of range", radix).c_str());
    }
}

} // namespace

bool OMStored::storeScannedNumber(const NumberScanner& scanner) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (scanner.getKind() == NumberScanner::Kind::Int) {
            const int64_t iVal = scanner.getInt();
            SANITY_CHECK(set(iVal));
        } else if (scanner.getKind() == NumberScanner::Kind::Float) {
            const double dVal = scanner.getFloat();
            SANITY_CHECK(set(dVal));
        } else {
            SANITY_CHECK(setNaN());
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The text is scanned in place: the same characters a string stream over a copy of it would deliver, the
// end of the text taking the place of the stream's "no data yet".
bool OMStored::parseNum(const std::string& text, int radix) {
    NumberScanner scanner(radix);
    reportRadixIfUnusable(scanner, radix);
    size_t pos = 0;
    while (!scanner.isComplete()) {
        const int c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : InputStream::NO_DATA_YET;
        if (scanner.take(c)) ++pos;
    }
    if (!storeScannedNumber(scanner)) {
        logScriptError("parseNum failed");
        return false;
    }
    return true;
}

bool OMStored::parseNum(const std::shared_ptr<InputStream>& stream, int radix) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(stream);
        NumberScanner scanner(radix);
        reportRadixIfUnusable(scanner, radix);
        if (stream->atEOF()) scanner.end();
        // A negative peek (end of input, or nothing there yet) ends the number.
        while (!scanner.isComplete()) {
            if (scanner.take(stream->getChar())) stream->advance();
        }
        retVal = storeScannedNumber(scanner);
    QVL_BLOCK_END
    return retVal;
}

// The parser's scan: each character through the stream's resumable peek, which may pause the scan until a
// character or the end of input is there; a reader of interactive input that is told "no data yet"
// simply peeks again.
void OMStored::parseNum_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>& stream,
                                 int radix, bool negative) {
    enum Step : uint32_t {
        NEXT_CHARACTER = 1,  // the scanner wants another character, or is complete
        PEEK = 2,
        STORE = 3,           // the number into this node
    };
    struct LocalVariableState : virtual OMFunctionState {
        NumberScanner scanner;
        int c = InputStream::END_OF_INPUT;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(stream);
        frame->scanner.reset(radix, negative);
        reportRadixIfUnusable(frame->scanner, radix);
        if (stream->atEOF()) frame->scanner.end();
        QVL_NEXT(frame, NEXT_CHARACTER);
    case NEXT_CHARACTER:
        if (frame->scanner.isComplete()) QVL_NEXT(frame, STORE);
        QVL_NEXT(frame, PEEK);
    QVL_CALL_STEP(frame, PEEK, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK)
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK);
        if (frame->scanner.take(frame->c)) stream->advance();
        QVL_NEXT(frame, NEXT_CHARACTER);
    case STORE:
        // A minus before "0x" without a digit makes the NaN value, as negating that Float NaN does.
        if (negative && frame->scanner.getKind() == NumberScanner::Kind::Float &&
            std::isnan(frame->scanner.getFloat())) {
            success = setNaN();
            QVL_FINISH(frame);
        }
        success = storeScannedNumber(frame->scanner);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
