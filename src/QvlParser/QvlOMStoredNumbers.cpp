// Number parsing of the stored value node: the scan of a text, of an input stream and the resumable scan
// the parser uses, all through one NumberScanner, and the storing of its result.
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlInputStream.h"
#include "QvlParser/QvlNumberScanner.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// A radix above 36 has no digits for its upper values; the scan gives NaN and says why.
void reportRadixIfUnusable(const NumberScanner& scanner, int radix) {
    if (!scanner.isRadixValid()) {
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

} // namespace Qvl
