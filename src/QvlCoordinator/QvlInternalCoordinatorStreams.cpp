// The coordinator's process input and output streams, chosen by the settings on first use.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlOutputStreamStdErr.h"
#include "QvlStream/QvlOutputStreamStdOut.h"

namespace Qvl {

std::shared_ptr<InputStream> InternalCoordinator::fInputStream;
std::shared_ptr<OutputStream> InternalCoordinator::fOutputStream;

std::shared_ptr<InputStream> InternalCoordinator::inputStreamFactory() {
    QVL_BLOCK_BEGIN
        if (fInputStream) QVL_LEAVE
        if (getReadStdIn()) {
            fInputStream = InputStreamStdIn::factory();
            QVL_LEAVE
        }
        const std::shared_ptr<InputStream> stream = InputStreamConsole::factory();
        const auto inputStreamConsole = std::dynamic_pointer_cast<InputStreamConsole>(stream);
        SANITY_CHECK(inputStreamConsole);
        inputStreamConsole->setEchoMode(getConsoleEcho());
        fInputStream = stream;
    QVL_BLOCK_END
    return fInputStream;
}

std::shared_ptr<OutputStream> InternalCoordinator::outputStreamFactory() {
    if (!fOutputStream) fOutputStream = OutputStreamStdOut::factory();
    return fOutputStream;
}

void InternalCoordinator::releaseProcessStreams() {
    fInputStream.reset();
    fOutputStream.reset();
    InputStreamConsole::releaseProcessStream();
    InputStreamStdIn::releaseProcessStream();
    OutputStreamStdOut::releaseProcessStream();
    OutputStreamStdErr::releaseProcessStream();
}

} // namespace Qvl
