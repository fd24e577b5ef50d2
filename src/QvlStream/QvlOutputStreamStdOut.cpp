// The standard-output stream.
#include "QvlStream/QvlOutputStreamStdOut.h"

#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl {

namespace {
std::shared_ptr<OutputStream> gStdOutStream;
} // namespace

std::shared_ptr<OutputStream> OutputStreamStdOut::factory() {
    if (!gStdOutStream) gStdOutStream = std::make_shared<OutputStreamStdOut>();
    return gStdOutStream;
}

void OutputStreamStdOut::releaseProcessStream() { gStdOutStream.reset(); }

OutputStreamStdOut::OutputStreamStdOut() : OutputStreamStandard(Platform::STANDARD_OUTPUT, "standard output") {}

OutputStreamStdOut::~OutputStreamStdOut() = default;

} // namespace Qvl
