// The standard-input stream: blocking reads of descriptor 0.
#include "QvlStream/QvlInputStreamStdIn.h"

#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/QvlProcessStream.h"

namespace Qvl {

std::shared_ptr<InputStream> InputStreamStdIn::factory() {
    return ProcessStream<InputStreamStdIn, InputStream>::get();
}

void InputStreamStdIn::releaseProcessStream() {
    ProcessStream<InputStreamStdIn, InputStream>::release();
}

InputStreamStdIn::~InputStreamStdIn() = default;

long InputStreamStdIn::readBlock(char* buffer, size_t capacity) { return Platform::readInput(buffer, capacity); }

} // namespace Qvl
