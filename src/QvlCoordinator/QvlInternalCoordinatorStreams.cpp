// The coordinator's process input and output streams, chosen by the settings on first use, and the output that
// standard output and error hold for a slow reader.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>

#include "QvlCoordinator/QvlCoordinatorNotice.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlStream/QvlOutputStreamStandard.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlOutputStreamStdErr.h"
#include "QvlStream/QvlOutputStreamStdOut.h"

namespace Qvl {

// Picks the process's input and output streams on first use and keeps them in two static pointers
// until release. It also paces relayed output: when standard output holds too much for its reader,
// holdRelayedOutput asks a coordinator to hold back and notes its name. flushStandardOutputs later
// writes out what is held and, once little is left, sends the noted names a release.
std::shared_ptr<InputStream> InternalCoordinator::fInputStream;
std::shared_ptr<OutputStream> InternalCoordinator::fOutputStream;

// The first successful call settles the choice: the settings are not consulted again until
// releaseProcessStreams empties the pointer. The console stream is stored only after its cast and
// echo mode, so a failed check returns null and the next call tries again.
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

void InternalCoordinator::flushStandardOutputs() {
    if (OutputStreamStandard::heldBytes() != 0) {
        // Held until now: the reader takes it from here on, and the producers held back for it go on from here.
        sState.standardOutputHeldAt = TaskClock::now();
        OutputStreamStandard::flushHeld();
        // Called for its side effect: if the flush left bytes held, the time moves on to now.
        lastHeldStandardOutput();
    }
    // Asking starts at half the bound and release waits for less than an eighth, so small swings
    // do not cause a stream of notices. With a bound of 800, that is 400 and below 100.
    if (fAskedToHoldOutput.empty() || OutputStreamStandard::heldBytes() >= OutputStreamStandard::HELD_BYTES_BOUND / 8) {
        return;
    }
    std::vector<std::string> asked;
    // Emptying the list first lets holdRelayedOutput ask the same names again later.
    asked.swap(fAskedToHoldOutput);
    CoordinatorNotice notice;
    notice.kind = CoordinatorNotice::Kind::RELEASE_OUTPUT;
    notice.reader = getCoordinatorName();
    for (const std::string& coordinatorName : asked) {
        if (std::shared_ptr<IObject> message = notice.toMessage(coordinatorName)) queueMessage(std::move(message));
    }
}

bool InternalCoordinator::isHoldingStandardOutput() { return OutputStreamStandard::heldBytes() != 0; }

TaskClock::TimePoint InternalCoordinator::lastHeldStandardOutput() {
    if (isHoldingStandardOutput()) sState.standardOutputHeldAt = TaskClock::now();
    return sState.standardOutputHeldAt;
}

bool InternalCoordinator::hasUnreadInput() {
    if (Pipes::hasUnreadData()) return true;
    const int readiness = Pipes::readinessDescriptor();
    // The zero timeout makes this a poll that does not wait; a negative descriptor counts as no
    // input.
    return readiness >= 0 && Platform::waitReadable(readiness, 0) == 1;
}

void InternalCoordinator::holdRelayedOutput(const std::string& producer) {
    if (OutputStreamStandard::heldBytes() < OutputStreamStandard::HELD_BYTES_BOUND / 2) return;
    static const std::string kMainCoordinatorName = MAIN_COORDINATOR_NAME;
    // Only the main coordinator asks the producer directly; another one asks the main coordinator,
    // whoever produced the output.
    const std::string& asked = isMainCoordinator() ? producer : kMainCoordinatorName;
    if (asked.empty() || asked == getCoordinatorName()) return;
    // One request per name stands until the release.
    if (std::find(fAskedToHoldOutput.begin(), fAskedToHoldOutput.end(), asked) != fAskedToHoldOutput.end()) return;
    CoordinatorNotice notice;
    notice.kind = CoordinatorNotice::Kind::HOLD_OUTPUT;
    notice.reader = getCoordinatorName();
    std::shared_ptr<IObject> message = notice.toMessage(asked);
    if (!message) return;
    // Noted only once the message exists, so a failed build can be retried.
    fAskedToHoldOutput.push_back(asked);
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s asked to hold output for %s back: its standard output holds %llu bytes",
                                     asked.c_str(), getCoordinatorName().c_str(),
                                     static_cast<unsigned long long>(OutputStreamStandard::heldBytes())));
    }
    queueMessage(std::move(message));
}

} // namespace Qvl
