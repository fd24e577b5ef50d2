// The program entry and its run modes: start-up, the self-tests, the script of the command line, one of the
// four mode loops, and the clean-up, with the exit status that tells how the run went.
#pragma once
#include <string>
#include <vector>

namespace Qvl {

// Exit statuses of the program.
enum ExitStatus : int {
    EXIT_DONE = 0,
    // The command-line script is missing, unreadable, does not parse or ends with a script error; the
    // self-tests fail; a mode loop fails; output to standard output or error could not be written.
    EXIT_FAILED = 1,
    // An option error, -r without a usable script, a failed start-up step (a refused pid file, an own pipe that
    // cannot listen where the run needs it).
    EXIT_USAGE = 2,
    // 128 + n after signal n.
    EXIT_SIGNAL_BASE = 128,
};

// The mode loop a run takes.
enum class RunMode { STD_IN, CONSOLE, SHORT, SERVER };

// The first match of: standard input, console, short run (not a server, not the reflector), server.
RunMode chooseRunMode(bool readStdIn, bool isInteractive, bool isServer, const std::string& coordinatorName);

// Whether the run's work comes through the coordinator's own pipe, so that a pipe that cannot be opened fails
// the start-up: a server (it serves messages), a remote run (the answer comes back through it), the self-tests
// (their messaging suites talk through it) and a short run with no script (it serves messages for the quit
// delay, as a launched sibling does). A script file, standard input and the console do their work here: they
// run on without the pipe.
bool runNeedsOwnPipe(RunMode mode, bool isRemoteRun, bool runsTests, bool hasLocalScript);

// Whether the run does its own work (a script file, standard input, a remote run, the self-tests), with standard
// error its own output, rather than serving the others (a server, a short run with no script) or the console.
bool runDoesItsOwnWork(RunMode mode, bool isRemoteRun, bool runsTests, bool hasLocalScript);

// Whether the run watches the pipe and session data folders (FolderWatches), which keep its own proxy and pid files
// at once and let it sleep: the main coordinator whatever it runs (it relays the others' messages also while it runs a
// script of its own), a server and a short run with no script, which serve the others, and the console, which sleeps
// at its prompt. A run under a name that does its own work waits on a few coordinators, whose ends their watches
// tell (ProcessEnds), and keeps its own files by a look once a scan interval while it works and seldom at rest
// (InternalCoordinator::ownFilesRestMicroseconds): it takes none of the user's few watch instances, so that many such
// runs at once leave them to the servers.
bool runWatchesFolders(RunMode mode, bool isMain, bool isRemoteRun, bool runsTests, bool hasLocalScript);

// What the arguments ask for before start-up looks at them: a run with -v only prints the version, whatever else
// the line holds (once the options are checked: a wrong one is an option error). Split like the command line: the
// options with a value take the next argument whatever it is, so "-p -v" gives the prompt "-v".
bool isVersionOnlyRun(const std::vector<std::string>& arguments);

// The whole program; returns the exit status.
int runProgram(int argc, const char* const* argv);

// The exit steps, on every way out once start-up has begun: the pid file and the tasks go, the objects still
// alive are logged (at log level 3), the coordinator's statics are released, the named pipes and the files
// scripts left open are closed, and then no object may be left (the warning "EXPECTED failed:
// 'Object::getObjectCount() == 0' evaluates to false" otherwise).
void runExitSteps();

// The mode loops; each drives the coordinator's event loop until its end. False when the coordinator is gone
// or a part of its chain cannot be made. Standard input runs its statements as a script file runs, and ends as
// a script file's run ends (`requestsCutOff` as for shortStartThenStopLoop).
bool stdInLoop(bool& requestsCutOff);
bool consoleLoop();
// Until quit(), a terminate request or a signal; the reflector, unless the run is a server (-s), also ends once
// nothing has come to it for the quit delay and it has nothing left to do.
bool serverLoop();
// Runs the event loop for the quit delay, then requests termination. `untilIdle`: the run ends as soon as
// the coordinator has nothing left to do (after a command-line script, -r or -t y), and the delay bounds only
// the silence of the remote requests the run made that still answer (InternalCoordinator::
// runEventLoopUntilRequestsDone); `requestsCutOff` tells whether it named requests that were silent that long, or
// whose coordinator ended before answering while nobody waited for them. Else it keeps the full delay (a launched
// sibling waits for its message).
bool shortStartThenStopLoop(bool untilIdle, bool& requestsCutOff);

} // namespace Qvl
