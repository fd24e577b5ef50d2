// The standard-error stream.
#include "QvlStream/QvlOutputStreamStdErr.h"

#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl {

namespace {
std::shared_ptr<OutputStream> gStdErrStream;
} // namespace

std::shared_ptr<OutputStream> OutputStreamStdErr::factory() {
    if (!gStdErrStream) gStdErrStream = std::make_shared<OutputStreamStdErr>();
    return gStdErrStream;
}

void OutputStreamStdErr::releaseProcessStream() { gStdErrStream.reset(); }

OutputStreamStdErr::OutputStreamStdErr() : OutputStreamStandard(Platform::STANDARD_ERROR, "standard error") {}

OutputStreamStdErr::~OutputStreamStdErr() = default;

} // namespace Qvl
