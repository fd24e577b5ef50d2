// The standard-error stream.
#include "QvlStream/QvlOutputStreamStdErr.h"

#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/QvlProcessStream.h"

namespace Qvl {

std::shared_ptr<OutputStream> OutputStreamStdErr::factory() {
    return ProcessStream<OutputStreamStdErr, OutputStream>::get();
}

// Drops only the process-wide handle: a stream still held elsewhere lives on, and the next factory
// call makes a second one.
void OutputStreamStdErr::releaseProcessStream() {
    ProcessStream<OutputStreamStdErr, OutputStream>::release();
}

// The name ends up in the failure line, as in "cannot write to standard error: ...".
OutputStreamStdErr::OutputStreamStdErr() : OutputStreamStandard(Platform::STANDARD_ERROR, "standard error") {}

OutputStreamStdErr::~OutputStreamStdErr() = default;

} // namespace Qvl
