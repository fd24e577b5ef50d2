// The standard-input stream: blocking reads of descriptor 0.
#include "QvlStream/QvlInputStreamStdIn.h"

#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl {

namespace {
std::shared_ptr<InputStream> gStdInStream;
} // namespace

std::shared_ptr<InputStream> InputStreamStdIn::factory() {
    if (!gStdInStream) gStdInStream = std::make_shared<InputStreamStdIn>();
    return gStdInStream;
}

void InputStreamStdIn::releaseProcessStream() { gStdInStream.reset(); }

InputStreamStdIn::~InputStreamStdIn() = default;

long InputStreamStdIn::readBlock(char* buffer, size_t capacity) { return Platform::readInput(buffer, capacity); }

} // namespace Qvl
