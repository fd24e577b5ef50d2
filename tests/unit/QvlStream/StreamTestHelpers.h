// Helpers for the stream tests: descriptors of this process pointed elsewhere for a scope, runs of qvl over pipes
// and files (the "driver" of a run), and qvl on a pseudo-terminal.
#pragma once
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "QvlChildProcess.h"

namespace QvlStreamTesting {

// Marks the coordinator started and makes its object, as start-up does, so that descriptor 0 is read and the
// run is not terminating; true when the object was made. The fixture's reset lets both go.
bool startCoordinator();

// Points a descriptor of this process at another open file until the end of the scope.
class RedirectedDescriptor {
public:
    RedirectedDescriptor(int fd, int replacement);
    ~RedirectedDescriptor();
    RedirectedDescriptor(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

private:
    int fFd;
    int fSaved;
};

// Standard input of this process reads from a pipe for the scope: the bytes given, then the end, unless the
// writing end is kept open for more.
class StdInFromPipe {
public:
    explicit StdInFromPipe(const std::string& bytes, bool keepWriting = false);
    ~StdInFromPipe();
    void write(const std::string& bytes);
    void closeWriter();

private:
    int fReadEnd = -1;
    int fWriteEnd = -1;
    RedirectedDescriptor* fRedirect = nullptr;
};

// A descriptor of this process writes into a file for the scope; text() reads what arrived so far.
class CapturedDescriptor {
public:
    CapturedDescriptor(int fd, const std::string& path);
    ~CapturedDescriptor();
    std::string text() const;

private:
    std::string fPath;
    int fFile = -1;
    RedirectedDescriptor* fRedirect = nullptr;
};

// The arguments a run gives qvl: its console mode (-i) first unless the arguments name -I or -i.
std::vector<std::string> programArguments(const std::vector<std::string>& arguments);

// What a run of qvl gave.
struct DriverRun {
    bool ended = false;  // within the deadline
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// Where qvl's standard output goes.
enum class DriverOutput { File, DevFull, ClosedPipe };

// Where qvl's standard input comes from.
enum class DriverInput { Pipe, File };

// Runs qvl with the arguments (programArguments), its standard input a pipe fed with `input` and then closed
// (or a file holding it); its output and errors are collected in files below `folder`.
DriverRun runDriver(const std::vector<std::string>& arguments, const std::string& input, const std::string& folder,
                    DriverOutput output = DriverOutput::File, DriverInput from = DriverInput::Pipe,
                    std::chrono::milliseconds deadline = QvlTesting::kHangDeadline);

// qvl on a pseudo-terminal (programArguments): the slave is its controlling terminal and its standard input,
// output and error; the test types on the master and reads what qvl writes. The test keeps the slave
// open, so that the terminal's settings can be read before the start and after the end.
class PtySession {
public:
    PtySession();
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool isOpen() const { return fMaster >= 0; }
    // Starts qvl; with a path given, its standard output or error goes to that file instead of the terminal.
    bool start(const std::vector<std::string>& arguments, const std::string& stdoutPath = "",
               const std::string& stderrPath = "");
    void type(const std::string& bytes);
    // Reads until the output (since the start) contains the text or the time passes; true when it does.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = QvlTesting::kHangDeadline);
    // Reads what is there for a short while: what qvl writes unasked shows in the output afterwards.
    void drain(std::chrono::milliseconds timeout = std::chrono::milliseconds(100));
    // Everything qvl wrote, with the CRs before each line feed removed and without the warnings of the machine's
    // limits (a console that cannot watch the pipe folder says so, wherever its prompt has put the cursor).
    std::string output() const;
    // Whether qvl wrote such a warning: it works without its folder watch.
    bool toldOfTheMachine() const;
    termios settings() const;
    QvlTesting::ChildProcess& child() { return fChild; }

private:
    int fMaster = -1;
    int fSlave = -1;
    std::string fOutput;
    QvlTesting::ChildProcess fChild;
};

// The terminal settings, as `stty -a` shows them (modes, line discipline, speeds and every control
// character), as one comparable text.
std::string describeSettings(const termios& settings);

} // namespace QvlStreamTesting
