// The standard-input stream: blocking reads of descriptor 0.
#include "QvlStream/QvlInputStreamStdIn.h"

#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/QvlOutputStreamStandard.h"
#include "QvlStream/QvlProcessStream.h"

namespace Qvl {

std::shared_ptr<InputStream> InputStreamStdIn::factory() {
    return ProcessStream<InputStreamStdIn, InputStream>::get();
}

void InputStreamStdIn::releaseProcessStream() {
    ProcessStream<InputStreamStdIn, InputStream>::release();
}

InputStreamStdIn::~InputStreamStdIn() = default;

long InputStreamStdIn::readBlock(char* buffer, size_t capacity) {
    for (;;) {
        const long count = Platform::readInput(buffer, capacity);
        if (count != Platform::READ_OUTPUT_ROOM) return count;
        // The process waits here for input: what standard output and error hold goes out as their readers read
        // (a failed write reported as any), and the wait goes on.
        OutputStreamStandard::flushHeld();
    }
}

} // namespace Qvl
