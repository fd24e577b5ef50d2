// The console input stream: raw mode and the banner at construction, the terminal restored at destruction,
// and the read of what is waiting on descriptor 0.
#include "QvlStream/QvlInputStreamConsole.h"

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlProcessStream.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

std::shared_ptr<InputStream> InputStreamConsole::factory() {
    return ProcessStream<InputStreamConsole, InputStream>::get();
}

void InputStreamConsole::releaseProcessStream() {
    ProcessStream<InputStreamConsole, InputStream>::release();
}

InputStreamConsole::InputStreamConsole() : InputStreamStandard(BLOCK_BYTES) {
    // Keys, also where no terminal delivers them: Enter is a CR.
    setTypedAtConsole();
    if (!Platform::isTerminal(Platform::STANDARD_INPUT)) return;
    // A key read from the console never waits for a whole line and never shows itself: raw mode also when
    // the run is not interactive.
    fRawMode = Platform::enterRawMode();
    const RuntimeContext::Settings& settings = RuntimeContext::settings();
    if (!settings.isInteractive || settings.readStdIn || !settings.scriptFile.empty()) return;
    OutputStreamStdOut::factory()->write(Utils::stringFormat(
        "Interactive Quorvalen version %s (built at %s %s) started\n", Utils::getVersionText(), __DATE__, __TIME__));
}

InputStreamConsole::~InputStreamConsole() {
    if (fRawMode) Platform::restoreTerminal();
}

long InputStreamConsole::readBlock(char* buffer, size_t capacity) {
    const long count = Platform::readWaitingInput(buffer, capacity);
    // Nothing there yet: the process's next wait also ends when a key arrives.
    if (count == Platform::READ_NO_DATA) Platform::Poller::process().watch(Platform::STANDARD_INPUT, Platform::Poller::Watch::ONCE);
    return count;
}

} // namespace Qvl
