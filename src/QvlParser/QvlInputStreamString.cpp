// The in-memory input stream: peeking, stepping, positions, discarding read text and feeding more.
#include "QvlParser/QvlInputStreamString.h"

namespace Qvl {

std::shared_ptr<InputStream> InputStreamString::factory(const std::string& text) {
    return std::make_shared<InputStreamString>(text);
}

InputStreamString::~InputStreamString() = default;

int InputStreamString::getChar() {
    if (fIsEOF) return END_OF_INPUT;
    if (fText.empty()) return NO_DATA_YET;
    if (fPos >= fText.size()) {
        // Everything held has been read: discard it; the position stays where it is.
        fDroppedCount += fPos;
        fText.clear();
        fPos = 0;
        return NO_DATA_YET;
    }
    return static_cast<unsigned char>(fText[fPos]);
}

bool InputStreamString::advance() {
    if (fPos >= fText.size()) return false;
    ++fPos;
    return true;
}

bool InputStreamString::setPos(uint64_t pos) {
    // Positions before the discarded text wrap around to huge values and are refused with the rest.
    const uint64_t relative = pos - fDroppedCount;
    if (relative > fText.size()) return false;
    fPos = relative;
    return true;
}

bool InputStreamString::flush() {
    fText.clear();
    fPos = 0;
    return true;
}

bool InputStreamString::dropConsumedInput() {
    if (fPos < fText.size()) {
        fText.erase(0, fPos);
        fDroppedCount += fPos;
        fPos = 0;
    }
    return true;
}

bool InputStreamString::feed(const std::string& text) {
    fText += text;
    return true;
}

} // namespace Qvl
