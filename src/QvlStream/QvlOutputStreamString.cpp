// The in-memory output stream: writing, and reading back what was written.
#include "QvlStream/QvlOutputStreamString.h"

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

std::shared_ptr<OutputStream> OutputStreamString::factory() { return std::make_shared<OutputStreamString>(); }

OutputStreamString::~OutputStreamString() = default;

bool OutputStreamString::write(const std::string& text) {
    fText += text;
    updateDropAt();
    return true;
}

void OutputStreamString::writeTaken(std::string&& text) {
    // Nothing held means nothing unread either: the read position is at 0.
    if (fText.empty()) {
        fText = std::move(text);
    } else {
        fText += text;
    }
    updateDropAt();
}

bool OutputStreamString::flush() { return dropConsumedInput(); }

// The peek and the step of every character stay short; what happens at the end of the text and far into a long
// one is done apart.
int OutputStreamString::getChar() {
    if (fPos < fText.size()) return static_cast<unsigned char>(fText[fPos]);
    return afterTheText();
}

bool OutputStreamString::advance() {
    if (fPos >= fText.size()) return false;
    if (++fPos >= fDropAt) dropReadText();
    return true;
}

int OutputStreamString::afterTheText() {
    if (fIsEOF) return END_OF_INPUT;
    if (fText.empty()) return NO_DATA_YET;
    // Everything held has been read: discard it; the position stays where it is.
    fDroppedCount += fPos;
    Utils::clearBuffer(fText);
    fPos = 0;
    return NO_DATA_YET;
}

void OutputStreamString::dropReadText() {
    // A long text read far: what is read goes, so that the text is not held twice while its reader collects it.
    OutputStreamString::dropConsumedInput();
}

bool OutputStreamString::atEOF() const { return fPos >= fText.size() && fIsEOF; }

bool OutputStreamString::dropConsumedInput() {
    fDroppedCount += fPos;
    if (fPos >= fText.size()) {
        fText.clear();
    } else {
        fText.erase(0, fPos);
    }
    fPos = 0;
    updateDropAt();
    return true;
}

bool OutputStreamString::setPos(uint64_t pos) {
    // Positions before the discarded text wrap around to huge values and are refused with the rest.
    const uint64_t relative = pos - fDroppedCount;
    if (relative > fText.size()) return false;
    fPos = relative;
    return true;
}

std::string OutputStreamString::getAndClearString() {
    std::string retVal = std::move(fText);
    fText.clear();
    // The read position moves into the discarded count, so that the input position stays where it was and
    // text written afterwards is read from its first character instead of being taken as already read.
    fDroppedCount += fPos;
    fPos = 0;
    return retVal;
}

} // namespace Qvl
