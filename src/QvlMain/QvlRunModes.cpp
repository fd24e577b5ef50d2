// The program entry and its run modes.
#include "QvlMain/QvlRunModes.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlBuiltins/QvlOpenedFile.h"
#include "QvlCoordinator/QvlFolderWatches.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlReflectorTestSession.h"
#include "QvlCoordinator/QvlRunRemoteScriptTask.h"
#include "QvlExpression/QvlEvalScriptTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlParser/QvlStatementChain.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardDescriptors.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamStandard.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTest/QvlTest.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

constexpr const char* REFLECTOR_COORDINATOR_NAME = ReflectorTestSession::REFLECTOR_COORDINATOR_NAME;

// The options that take one value in the next argument, as the command line splits them.
bool optionTakesValue(char letter) {
    switch (letter) {
    case 'c': case 'D': case 'e': case 'F': case 'f': case 'N': case 'n':
    case 'o': case 'P': case 'p': case 'q': case 'r': case 't': case 'w':
        return true;
    default:
        return false;
    }
}

std::shared_ptr<InternalCoordinator> runModeCoordinator() {
    std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
    return internalCoordinator;
}

// Ends a mode loop: the coordinator is terminating and idle, or a second signal cut the wait short.
bool isRunOver() { return InternalCoordinator::isTerminatingAndIdle() || InternalCoordinator::isTerminationForced(); }

// The line for a script file that cannot be read, with the reason.
std::string unreadableScriptLine(const std::string& scriptFilePath, int error) {
    if (error == ENOENT) return "script file not found: " + scriptFilePath;
    return "cannot read script file " + scriptFilePath + ": " + Dirs::readFaultText(error);
}

// Runs the command-line script here: EXIT_DONE, or EXIT_FAILED when it cannot be read, does not run or ends with an
// error value. Whatever kind of file holds it, it is read once, to its end (a named pipe, a pipe as /dev/stdin or
// /dev/fd/N name it): what can be read is asked without reading from it first, so that the reason is told.
int runScriptFile(const std::string& scriptFilePath, const std::shared_ptr<OMScope>& coordinatorScope) {
    const int readError = Dirs::scriptFileError(scriptFilePath);
    if (readError != 0) {
        LOG_ERROR(unreadableScriptLine(scriptFilePath, readError));
        return EXIT_FAILED;
    }
    // The script's own work; the requests it leaves waiting for their callbacks' answers go on in the event loop,
    // where the quit delay bounds their silence as it bounds every other request of the run.
    const std::shared_ptr<Task> task = EvalScriptTask::factory(OMStored::undefinedFactory(), coordinatorScope,
                                                               scriptFilePath, HandleReturnValue::UNWRAP);
    const std::shared_ptr<IOMNode> result = EvalScriptTask::callTask(task, true);
    // A termination signal (or standard output's reader gone) cut the script short, or its reading: the run ends
    // as the signal asks, with no error line. So does a fault of the run's own files, whose line is its only one.
    if (!result && (InternalCoordinator::isEndingForSignal() || InternalCoordinator::hasEndedForFault())) {
        return EXIT_FAILED;
    }
    if (!result) {
        // A script that ran ended on a statement without a value (a remote request it waited for failed, say); one
        // that did not parse ran nothing, and its run has told why in its one line; one that was not read ran
        // nothing either.
        const auto* scriptTask = dynamic_cast<const EvalScriptTask*>(task.get());
        const ScriptFileStage stage = scriptTask ? scriptTask->stage() : ScriptFileStage::NOT_RUN;
        if (stage == ScriptFileStage::PARSED) {
            LOG_ERROR(Utils::stringFormat("script ran, but its last statement failed (it gave no value): %s",
                                          scriptFilePath.c_str()));
        } else if (stage == ScriptFileStage::NOT_RUN) {
            LOG_ERROR(Utils::stringFormat("script did not run: %s", scriptFilePath.c_str()));
        }
        return EXIT_FAILED;
    }
    if (InternalCoordinator::isFailedScriptResult(result)) {
        LOG_ERROR(Utils::stringFormat("script ended with an error: %s", scriptFilePath.c_str()));
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// The line for a remote script that failed, as a local run's line says it: what failed, the script file, and
// why, when the answer says so ("script ended with an error: access to attr x failed"); without a reason from
// the answer, the script ran and gave no value.
std::string remoteFailureLine(const std::string& scriptFilePath, const std::string& failureText) {
    if (failureText.empty()) return "remote script gave no value: " + scriptFilePath;
    for (const char* what : {IRemoteRequest::SCRIPT_DID_NOT_RUN, IRemoteRequest::SCRIPT_ENDED_WITH_AN_ERROR}) {
        const std::string_view whatText = what;
        if (failureText.compare(0, whatText.size(), whatText) != 0) continue;
        const std::string_view why = std::string_view(failureText).substr(whatText.size());
        if (!why.empty() && why.front() != ':') continue;
        return "remote " + std::string(whatText) + ": " + scriptFilePath + std::string(why);
    }
    return "remote script failed: " + scriptFilePath + ": " + failureText;
}

// Sends the script file to the coordinator of the URL and runs the event loop until its answer is in, the request
// has failed (that coordinator ended) or that coordinator has been silent for `remoteTimeoutMicroseconds`
// (RunRemoteScriptTask: output that comes, or that this process holds for its slow reader, is no silence). What the
// script writes comes back and is written here meanwhile. EXIT_DONE when the script gave a value, EXIT_FAILED when
// it did not parse, gave none or an error value, or no answer came; EXIT_USAGE for a URL that is no address or a
// script that cannot be read (whatever kind of file holds it, it is read once, to its end).
int runRemoteScriptFile(const std::string& scriptFilePath, const std::string& remoteCoordinatorURL) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
    if (!internalCoordinator) return EXIT_USAGE;
    std::string tail;
    const std::shared_ptr<IObject> targetAddressObj = Address_abstract::factoryFromURL(remoteCoordinatorURL, tail);
    // A URL that does not parse names no coordinator: nothing is sent (it would wait for an answer that never
    // comes).
    if (!targetAddressObj) {
        LOG_ERROR(Utils::stringFormat("invalid target address: %s", remoteCoordinatorURL.c_str()));
        return EXIT_USAGE;
    }
    std::string scriptText;
    const int readError = Dirs::readScriptFile(scriptFilePath, scriptText);
    if (readError != 0) {
        // A termination signal ended the wait for the file's writer: the run ends as the signal asks.
        if (!InternalCoordinator::isEndingForSignal()) LOG_ERROR(unreadableScriptLine(scriptFilePath, readError));
        return EXIT_USAGE;
    }
    const std::shared_ptr<OMScope> coordinatorScope = InternalCoordinator::getCoordinatorScope();
    const int64_t timeoutMicroseconds = InternalCoordinator::getRemoteTimeoutMicroseconds();
    const std::shared_ptr<Task> task = internalCoordinator->runRemoteScript(
        nullptr, targetAddressObj, scriptText, OpCode::EVAL,
        coordinatorScope ? coordinatorScope->getCurrentScriptFilePath() : std::string(), OMStored::undefinedFactory(),
        timeoutMicroseconds, coordinatorScope);
    auto* remoteTask = dynamic_cast<RunRemoteScriptTask*>(task.get());
    if (!remoteTask) {
        LOG_ERROR(QVL_SANITY_CHECK_TEXT("runRemoteScript(scriptFilePath, remoteCoordinatorURL)"));
        return EXIT_FAILED;
    }
    // Its failure is told below.
    remoteTask->setWaitedFor();
    const int64_t number = remoteTask->getClientSequenceNumber();
    // Waited for, as a waiting eval waits: the request's own time-out ends it once the coordinator asked has been
    // silent that long.
    task->setKeepAlive(true);
    const auto answeredOrOver = [&internalCoordinator, &task, number]() {
        return !internalCoordinator->remoteRequests().isPendingScript(number) || task->isTaskCompleted() ||
               isRunOver();
    };
    internalCoordinator->runEventLoopUntil(-1, answeredOrOver);
    // A fault of the run's own files has ended it: its line is the run's only one, whatever became of the request.
    if (InternalCoordinator::hasEndedForFault()) return EXIT_FAILED;
    if (!remoteTask->isAnswered()) {
        if (task->isTimedOut() || (internalCoordinator->remoteRequests().isPendingScript(number) && !isRunOver())) {
            LOG_ERROR(Utils::stringFormat("remote request timed out after %llu us",
                                          static_cast<unsigned long long>(timeoutMicroseconds)));
            internalCoordinator->remoteRequests().giveUpScript(number);
        } else if (!remoteTask->getFailureText().empty()) {
            LOG_ERROR(remoteTask->getFailureText());
        }
        return EXIT_FAILED;
    }
    if (remoteTask->isAnswerSuccess() && !InternalCoordinator::isFailedScriptResult(task->getResult())) {
        return EXIT_DONE;
    }
    LOG_ERROR(remoteFailureLine(scriptFilePath, remoteTask->getFailureText()));
    return EXIT_FAILED;
}

// Steps 3 to 8 of the run, once start-up has succeeded: the exit status.
int runStarted() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
    if (!internalCoordinator) return EXIT_USAGE;
    const std::string coordinatorName = InternalCoordinator::getCoordinatorName();
    LOG_NOTE(Utils::stringFormat("%s started", coordinatorName.c_str()));
    int status = InternalCoordinator::hasStartupScriptFailed() ? EXIT_FAILED : EXIT_DONE;
    bool hasWork = !InternalCoordinator::getStartupScriptFilePath().empty();

    // The coordinator's scope lives as long as the run: made before the self-tests, it is not counted among
    // the nodes a suite sees made and released.
    const std::shared_ptr<OMScope> coordinatorScope = InternalCoordinator::getCoordinatorScope();
    if (!coordinatorScope) {
        LOG_ERROR(QVL_SANITY_CHECK_TEXT("coordinatorScope"));
        return EXIT_USAGE;
    }
    // A termination signal since start-up: no new work begins, and the mode loop below only ends the run as it
    // ends on a signal at any other time.
    if (InternalCoordinator::getRunTests() && !InternalCoordinator::isEndingForSignal()) {
        LOG_NOTE("running tests");
        if (!Test::runAll()) status = EXIT_FAILED;
        LOG_NOTE("tests completed");
        hasWork = true;
    }
    // The command line has refused a remote URL without a script file to send.
    const std::string scriptFilePath = InternalCoordinator::getScriptFilePath();
    const std::string remoteCoordinatorURL = InternalCoordinator::getRemoteCoordinatorURL();
    if (!scriptFilePath.empty()) {
        if (scriptFilePath != "-" && InternalCoordinator::isEndingForSignal()) {
            hasWork = true;
        } else if (!remoteCoordinatorURL.empty()) {
            const int remoteStatus = runRemoteScriptFile(scriptFilePath, remoteCoordinatorURL);
            if (remoteStatus == EXIT_USAGE) return EXIT_USAGE;
            if (remoteStatus != EXIT_DONE) status = EXIT_FAILED;
            hasWork = true;
        } else if (scriptFilePath != "-") {
            if (runScriptFile(scriptFilePath, coordinatorScope) != EXIT_DONE) status = EXIT_FAILED;
            hasWork = true;
        } else {
            InternalCoordinator::setReadStdIn();
        }
    }

    bool modeSucceeded = true;
    const char* failureText = nullptr;
    switch (chooseRunMode(InternalCoordinator::getReadStdIn(), InternalCoordinator::getIsInteractive(),
                          InternalCoordinator::getIsServer(), coordinatorName)) {
    case RunMode::STD_IN: {
        // Requests of the statements that the quit delay cut off lost their output: the run has failed.
        bool requestsCutOff = false;
        modeSucceeded = stdInLoop(requestsCutOff);
        failureText = QVL_SANITY_CHECK_TEXT("stdInLoop()");
        if (requestsCutOff) status = EXIT_FAILED;
        break;
    }
    case RunMode::CONSOLE:
        modeSucceeded = consoleLoop();
        failureText = QVL_SANITY_CHECK_TEXT("consoleLoop()");
        break;
    case RunMode::SHORT: {
        // Requests of the run that the quit delay cut off lost their output: the run has failed.
        bool requestsCutOff = false;
        modeSucceeded = shortStartThenStopLoop(hasWork, requestsCutOff);
        failureText = QVL_SANITY_CHECK_TEXT("shortStartThenStopLoop()");
        if (requestsCutOff) status = EXIT_FAILED;
        break;
    }
    case RunMode::SERVER:
        modeSucceeded = serverLoop();
        failureText = QVL_SANITY_CHECK_TEXT("serverLoop()");
        break;
    }
    if (!modeSucceeded) {
        LOG_ERROR(failureText);
        status = EXIT_FAILED;
    }
    // An end that a fault forced (its own files taken, its pipe lost) is no success.
    if (InternalCoordinator::hasEndedForFault()) status = EXIT_FAILED;
    return status;
}

// The reflector's server loop, unless the run is a server (-s): it serves for as long as other coordinators talk to
// it, and once no line has come to its pipe for the quit delay and it has nothing left to do (a script sent to it
// runs to its end), it ends as a bare run ends after its quit delay. The self-tests that the main coordinator
// launches it for ask it to terminate when their exchange ends; one whose exchange never came, or was cut off
// (its launcher ended by a signal or killed), is left to nobody and must not run on for good. A negative quit
// delay serves for good.
void serveWhileTalkedTo(InternalCoordinator& internalCoordinator) {
    const int64_t quitDelay = InternalCoordinator::getDelayQuitMicroseconds();
    uint64_t linesHeard = internalCoordinator.getLinesReceived();
    TaskClock::TimePoint heardAt = TaskClock::now();
    const auto heardOrOver = [&internalCoordinator, &linesHeard]() {
        return internalCoordinator.getLinesReceived() != linesHeard || isRunOver();
    };
    while (!isRunOver()) {
        if (internalCoordinator.getLinesReceived() != linesHeard) {
            linesHeard = internalCoordinator.getLinesReceived();
            heardAt = TaskClock::now();
        }
        if (quitDelay < 0 || InternalCoordinator::isTerminating()) {
            internalCoordinator.runEventLoopUntil(-1, isRunOver);
            continue;
        }
        const int64_t unheard = TaskClock::microsecondsSince(heardAt);
        if (unheard < quitDelay) {
            // Wakes at the end of the silence, or at once when a line comes.
            internalCoordinator.runEventLoopUntil(quitDelay - unheard, heardOrOver);
        } else if (internalCoordinator.hasNothingLeftToDo()) {
            InternalCoordinator::terminate();
        } else {
            internalCoordinator.runEventLoopUntil(
                -1, [&internalCoordinator, &heardOrOver]() {
                    return heardOrOver() || internalCoordinator.hasNothingLeftToDo();
                });
        }
    }
}

// The last start-up step: the own pipe listens at once when the run's work comes through it. False when it
// cannot (the coordinator has told why).
bool listenWhenTheRunNeedsIt() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
    if (!internalCoordinator) return false;
    // A run that ends at once (-v) reads nothing.
    if (InternalCoordinator::isTerminating()) return true;
    const std::string& scriptFilePath = InternalCoordinator::getScriptFilePath();
    const bool readsStdIn = InternalCoordinator::getReadStdIn() || scriptFilePath == "-";
    const bool isRemoteRun = !InternalCoordinator::getRemoteCoordinatorURL().empty() && !scriptFilePath.empty() &&
                             scriptFilePath != "-";
    const bool hasLocalScript = (!scriptFilePath.empty() && !isRemoteRun) ||
                                !InternalCoordinator::getStartupScriptFilePath().empty();
    const RunMode mode = chooseRunMode(readsStdIn, InternalCoordinator::getIsInteractive(),
                                       InternalCoordinator::getIsServer(), InternalCoordinator::getCoordinatorName());
    if (!runWatchesFolders(mode, InternalCoordinator::isMainCoordinator(), isRemoteRun,
                           InternalCoordinator::getRunTests(), hasLocalScript)) {
        FolderWatches::forgo();
    } else if (runDoesItsOwnWork(mode, isRemoteRun, InternalCoordinator::getRunTests(), hasLocalScript)) {
        // Main at its own work: its standard error is the script's, and the run works on without the watch.
        FolderWatches::noteRefusalQuietly();
    }
    if (!runNeedsOwnPipe(mode, isRemoteRun, InternalCoordinator::getRunTests(), hasLocalScript)) return true;
    return internalCoordinator->listenOnOwnPipe();
}

} // namespace

// Steps 9 to 15, on every way out once start-up has begun.
void runExitSteps() {
    LOG_NOTE(Utils::stringFormat("%s exiting", InternalCoordinator::getCoordinatorName().c_str()));
    InternalCoordinator::releaseProcessStreams();
    InternalCoordinator::removePidFile();
    Task::releaseAllTasks();
    const uint64_t objectCount = Object::getObjectCount();
    if (objectCount != 0 && Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("before final delete class, logging pending %ld objects",
                                     static_cast<long>(objectCount)));
        Object::logObjects();
    }
    InternalCoordinator::releaseStatics();
    Pipes::closeAll();
    OpenedFile::closeAll();
    // Whatever is still counted now was never released: a leak.
    EXPECTED(Object::getObjectCount() == 0);
    std::fflush(stdout);
}

RunMode chooseRunMode(bool readStdIn, bool isInteractive, bool isServer, const std::string& coordinatorName) {
    if (readStdIn) return RunMode::STD_IN;
    if (isInteractive) return RunMode::CONSOLE;
    if (!isServer && coordinatorName != REFLECTOR_COORDINATOR_NAME) return RunMode::SHORT;
    return RunMode::SERVER;
}

bool runNeedsOwnPipe(RunMode mode, bool isRemoteRun, bool runsTests, bool hasLocalScript) {
    if (isRemoteRun || runsTests) return true;
    switch (mode) {
    case RunMode::SERVER: return true;
    case RunMode::SHORT: return !hasLocalScript;
    case RunMode::STD_IN:
    case RunMode::CONSOLE: return false;
    }
    return true;
}

bool runDoesItsOwnWork(RunMode mode, bool isRemoteRun, bool runsTests, bool hasLocalScript) {
    switch (mode) {
    case RunMode::SERVER:
    case RunMode::CONSOLE: return false;
    case RunMode::SHORT: return hasLocalScript || isRemoteRun || runsTests;
    case RunMode::STD_IN: return true;
    }
    return false;
}

bool runWatchesFolders(RunMode mode, bool isMain, bool isRemoteRun, bool runsTests, bool hasLocalScript) {
    return isMain || !runDoesItsOwnWork(mode, isRemoteRun, runsTests, hasLocalScript);
}

bool isVersionOnlyRun(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-') continue;
        const char letter = argument[1];
        if (letter == 'v') return true;
        if (optionTakesValue(letter)) ++i;
    }
    return false;
}

int runProgram(int argc, const char* const* argv) {
    // Before anything opens a descriptor: none of the program's own may take a standard number.
    Platform::claimStandardDescriptors();
    Logger::setLogLevel(0);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (isVersionOnlyRun(arguments)) {
        // The options are checked as for any run: a wrong one is told in its two lines, with status 2, and no
        // version is printed. Otherwise nothing else on the line runs (no script, no self-tests, no server).
        if (InternalCoordinator::tellCommandLineError(argc, argv)) return EXIT_USAGE;
        // The version is the run's whole output: when it cannot be written (a full disk, a closed standard output)
        // the run fails, as on every road.
        const std::string version = std::string(Utils::getVersionText()) + "\n";
        Platform::lookAtStandard(Platform::STANDARD_OUTPUT);
        int error = Platform::writeStandard(Platform::STANDARD_OUTPUT, version.data(), version.size());
        if (error == 0) error = Platform::drainStandard(Platform::STANDARD_OUTPUT);
        if (error == 0) return EXIT_DONE;
        // Its reader gone, the run ends quietly, as every run does then.
        if (Platform::isBrokenPipeError(error)) return EXIT_SIGNAL_BASE + Platform::BROKEN_PIPE_SIGNAL;
        Platform::writeStandardError("cannot write to standard output: " + Platform::errorText(error) + "\n");
        return EXIT_FAILED;
    }
    InternalCoordinator::setIsCoordinatorProgram(true);
    Platform::installTerminationSignals();
    Task::setPendingSignalHandler(&InternalCoordinator::takePendingSignal);
    int status = EXIT_USAGE;
    if (InternalCoordinator::init(argc, argv)) {
        if (listenWhenTheRunNeedsIt()) status = runStarted();
        // A run that ended for a fault of its own files ended its requests with it: the coordinators asked are told
        // so (they end the scripts nobody waits for), as far as that goes out at once.
        if (InternalCoordinator::hasEndedForFault()) {
            InternalCoordinator::sendWhatIsQueued(InternalCoordinator::FAULT_END_SEND_MICROSECONDS);
        }
    } else if (!InternalCoordinator::isStartFaultTold() && !InternalCoordinator::isEndingForSignal()) {
        LOG_ERROR(QVL_SANITY_CHECK_TEXT("InternalCoordinator::init(argc, argv)"));
    }
    // A run that ends as it should writes out what standard output and error still hold for a slow reader; a
    // signal meanwhile ends it as any signal does (and one that ended the run leaves the rest unwritten).
    if (!Platform::isTerminationSignalPending() && InternalCoordinator::getTerminatingSignal() == 0) {
        OutputStreamStandard::drainHeld();
    }
    if (Platform::isTerminationSignalPending()) InternalCoordinator::takePendingSignal();
    // A run ended by a signal ends the reflector it launched before it goes: the exchange that would have asked it to
    // terminate was cut off (a main coordinator that the self-tests of a run under a name started is ended so).
    if (InternalCoordinator::getTerminatingSignal() != 0) ReflectorTestSession::endLaunchedReflector();
    runExitSteps();
    // A signal that came during the exit steps ends the run as one that came before them: the removal of the pid file
    // waits for the session data folder's lock, and gives up that wait for the signal.
    int signalNumber = InternalCoordinator::getTerminatingSignal();
    if (signalNumber == 0) signalNumber = Platform::takeTerminationSignal();
    if (signalNumber != 0) return EXIT_SIGNAL_BASE + signalNumber;
    // Output that could not be written fails the run on every road, whatever the statements gave.
    if (status == EXIT_DONE && RuntimeContext::lifecycle().outputLost) return EXIT_FAILED;
    return status;
}

bool stdInLoop(bool& requestsCutOff) {
    bool retVal = false;
    requestsCutOff = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
        if (!internalCoordinator) QVL_LEAVE
        const std::shared_ptr<Task> mainTask = internalCoordinator->getMainTask();
        SANITY_CHECK(mainTask);
        StatementChain chain;
        SANITY_CHECK_AS("chain.make(stdin, stdout)",
                        chain.make(InternalCoordinator::inputStreamFactory(), OutputStreamStdOut::factory(),
                                   InternalCoordinator::createCoordinatorScope(), mainTask));
        // The statements run as a script file's do, each to its end while the coordinator's other tasks advance
        // whenever it waits (for input, for an answer, for room at the reader of its output); the run goes on to
        // the end of the input, exit(), quit() or a signal.
        chain.loop->runOwnWork();
        // Its own work done, the loop no longer holds the coordinator's main task: what it left running (requests
        // kept for their callbacks) goes on in the event loop. Then the run ends as a script file's does: once the
        // requests the statements made are done, one silent for the whole quit delay cut off.
        if (chain.loop->getParentTask() == mainTask) mainTask->handleChildCompletion(chain.loop);
        if (!InternalCoordinator::isTerminating() && !InternalCoordinator::isEndingForSignal()) {
            size_t cutOff = 0;
            SANITY_CHECK(InternalCoordinator::runEventLoopUntilRequestsDone(
                InternalCoordinator::getDelayQuitMicroseconds(), cutOff));
            requestsCutOff = cutOff != 0;
        }
        if (!InternalCoordinator::isTerminating()) InternalCoordinator::terminate();
        while (!isRunOver()) {
            internalCoordinator->runEventLoopUntil(InternalCoordinator::getEventLoopMicroseconds(), isRunOver);
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool consoleLoop() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
    if (!internalCoordinator) return false;
    internalCoordinator->startConsoleTask();
    const auto consoleDoneOrOver = [&internalCoordinator]() {
        return (internalCoordinator->isConsoleTaskDone() && !InternalCoordinator::isTerminating()) || isRunOver();
    };
    do {
        internalCoordinator->runEventLoopUntil(InternalCoordinator::getEventLoopMicroseconds(), consoleDoneOrOver);
        // The console's input has ended (or its task was ended): the run ends with it.
        if (internalCoordinator->isConsoleTaskDone() && !InternalCoordinator::isTerminating()) {
            InternalCoordinator::terminate();
        }
    } while (!isRunOver());
    return true;
}

bool serverLoop() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
    if (!internalCoordinator) return false;
    if (!InternalCoordinator::getIsServer() && InternalCoordinator::getCoordinatorName() == REFLECTOR_COORDINATOR_NAME) {
        serveWhileTalkedTo(*internalCoordinator);
        return true;
    }
    // One run without a deadline: its stop test is the loop's own end, and a deadline would only wake an idle
    // server at every run's end to start the next run.
    do {
        internalCoordinator->runEventLoopUntil(-1, isRunOver);
    } while (!isRunOver());
    return true;
}

bool shortStartThenStopLoop(bool untilIdle, bool& requestsCutOff) {
    bool retVal = false;
    requestsCutOff = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<InternalCoordinator> internalCoordinator = runModeCoordinator();
        if (!internalCoordinator) QVL_LEAVE
        if (untilIdle) {
            size_t cutOff = 0;
            const int64_t quitDelay = InternalCoordinator::getDelayQuitMicroseconds();
            SANITY_CHECK(InternalCoordinator::runEventLoopUntilRequestsDone(quitDelay, cutOff));
            requestsCutOff = cutOff != 0;
        } else {
            SANITY_CHECK(InternalCoordinator::runEventLoop(InternalCoordinator::getDelayQuitMicroseconds()));
        }
        SANITY_CHECK(internalCoordinator->terminate());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
