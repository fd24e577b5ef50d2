// The standard-output stream.
#include "QvlStream/QvlOutputStreamStdOut.h"

#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlStream/QvlProcessStream.h"

namespace Qvl {

std::shared_ptr<OutputStream> OutputStreamStdOut::factory() {
    // ProcessStream builds the instance with make_shared, so the constructor has to stay public.
    return ProcessStream<OutputStreamStdOut, OutputStream>::get();
}

// If a new stream is made while an old one is still held, the new one takes over the sLive slot,
// and the old one's destructor leaves it alone.
void OutputStreamStdOut::releaseProcessStream() {
    ProcessStream<OutputStreamStdOut, OutputStream>::release();
}

OutputStreamStdOut::OutputStreamStdOut() : OutputStreamStandard(Platform::STANDARD_OUTPUT, "standard output") {}

OutputStreamStdOut::~OutputStreamStdOut() = default;

} // namespace Qvl
