// The in-memory input stream: peeking, stepping, positions, discarding read text and feeding more.
#include "QvlStream/QvlInputStreamString.h"

#include <algorithm>

namespace Qvl {

std::shared_ptr<InputStream> InputStreamString::factory(const std::string& text) {
    return std::make_shared<InputStreamString>(text);
}

std::shared_ptr<InputStreamString> InputStreamString::borrowingFactory(std::string_view text) {
    const std::shared_ptr<InputStreamString> stream = std::make_shared<InputStreamString>(std::string());
    stream->fBorrowed = text;
    stream->fBorrowing = true;
    return stream;
}

void InputStreamString::ownText() {
    if (!fBorrowing) return;
    // The discarded part before the held one is not copied: the held text starts the own copy.
    fText.assign(fBorrowed.substr(fHeldFrom));
    fHeldFrom = 0;
    fBorrowed = {};
    fBorrowing = false;
}

InputStreamString::~InputStreamString() = default;

int InputStreamString::getChar() {
    if (fIsEOF) return END_OF_INPUT;
    if (fPos >= heldSize()) {
        // Everything held has been read (or nothing is held): discard it; the position stays where it is.
        if (fPos > 0) discardHeld(fPos);
        return NO_DATA_YET;
    }
    return static_cast<unsigned char>(heldText()[fHeldFrom + fPos]);
}

bool InputStreamString::advance() {
    if (fPos >= heldSize()) return false;
    ++fPos;
    return true;
}

bool InputStreamString::setPos(uint64_t pos) {
    // Positions before the discarded text wrap around to huge values and are refused with the rest.
    const uint64_t relative = pos - fDroppedCount;
    if (relative > heldSize()) return false;
    fPos = relative;
    return true;
}

bool InputStreamString::flush() {
    fBorrowed = {};
    fBorrowing = false;
    fText.clear();
    fHeldFrom = 0;
    fPos = 0;
    return true;
}

bool InputStreamString::dropConsumedInput() {
    if (fPos < heldSize()) discardHeld(fPos);
    return true;
}

uint64_t InputStreamString::holdFrom(uint64_t pos) {
    const uint64_t previous = fHold;
    if (pos < fHold) fHold = pos;
    return previous;
}

void InputStreamString::discardHeld(uint64_t count) {
    if (fHold != NO_HOLD) count = std::min(count, fHold > fDroppedCount ? fHold - fDroppedCount : 0);
    if (count == 0) return;
    fHeldFrom += count;
    fDroppedCount += count;
    fPos -= count;
    // A borrowed text is not the stream's to shorten: the held part only moves on.
    if (fBorrowing) return;
    if (fHeldFrom == fText.size()) {
        fText.clear();
        fHeldFrom = 0;
    } else if (fHeldFrom > fText.size() / 2) {
        fText.erase(0, fHeldFrom);
        fHeldFrom = 0;
    }
}

bool InputStreamString::feed(const std::string& text) {
    ownText();
    fText += text;
    fReaders.wakeAll();
    return true;
}

bool InputStreamString::setEOF() {
    fReaders.wakeAll();
    return InputStream::setEOF();
}

} // namespace Qvl
