// Helpers for the stream tests.
#include "QvlStream/StreamTestHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "QvlCoordinator/QvlInternalCoordinator.h"

// Gives stream tests their input and collects what comes out. Inside the test process, descriptors
// are swapped with dup2 and put back when the owning object goes, so nested redirections of one
// descriptor must end in reverse order. runDriver instead starts the program as a child, feeds it,
// waits for it and then reads its output files. PtySession forks the program onto a
// pseudo-terminal and gathers the raw bytes in one buffer, which output() cleans and
// waitForOutput() searches.
extern char** environ;

namespace QvlStreamTesting {

namespace {

using Clock = std::chrono::steady_clock;

// A file that is missing or empty gives an empty string, so callers cannot tell the two apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool startCoordinator() {
    Qvl::InternalCoordinator::markStarted();
    return Qvl::InternalCoordinator::factory() != nullptr;
}

// The duplicate is taken before dup2 closes fd, and it keeps the former open file alive for the
// destructor. The replacement stays the caller's to close.
RedirectedDescriptor::RedirectedDescriptor(int fd, int replacement) : fFd(fd), fSaved(::dup(fd)) {
    ::dup2(replacement, fd);
}

RedirectedDescriptor::~RedirectedDescriptor() {
    ::dup2(fSaved, fFd);
    ::close(fSaved);
}

// If the pipe cannot be made, both ends stay -1: standard input is left alone, and write() and
// closeWriter() do nothing.
StdInFromPipe::StdInFromPipe(const std::string& bytes, bool keepWriting) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    fReadEnd = ends[0];
    fWriteEnd = ends[1];
    write(bytes);
    if (!keepWriting) closeWriter();
    fRedirect = new RedirectedDescriptor(0, fReadEnd);
}

StdInFromPipe::~StdInFromPipe() {
    // Descriptor 0 gets its former file back first, then the pipe's own ends are closed.
    delete fRedirect;
    closeWriter();
    if (fReadEnd >= 0) ::close(fReadEnd);
}

void StdInFromPipe::write(const std::string& bytes) {
    // The tests feed less than a pipe holds, so the write never waits for a reader.
    if (fWriteEnd < 0 || bytes.empty()) return;
    const ssize_t written = ::write(fWriteEnd, bytes.data(), bytes.size());
    (void)written;
}

void StdInFromPipe::closeWriter() {
    if (fWriteEnd >= 0) ::close(fWriteEnd);
    // Marks the end as closed, because the destructor calls this again and the number may by then
    // belong to another file.
    fWriteEnd = -1;
}

CapturedDescriptor::CapturedDescriptor(int fd, const std::string& path) : fPath(path) {
    // Text still buffered in stdio belongs to the former target, so it is flushed before the
    // descriptor moves.
    std::fflush(nullptr);
    fFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fFile >= 0) fRedirect = new RedirectedDescriptor(fd, fFile);
}

CapturedDescriptor::~CapturedDescriptor() {
    // Flushed while the descriptor still points at the file; later, buffered text would land in
    // the restored target.
    std::fflush(nullptr);
    delete fRedirect;
    if (fFile >= 0) ::close(fFile);
}

std::string CapturedDescriptor::text() const { return readFile(fPath); }

// For example, {"-e", "0"} becomes {"-i", "-e", "0"}, an empty list becomes {"-i"}, and {"-I"}
// stays as it is.
std::vector<std::string> programArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "-I" || argument == "-i") return arguments;
    }
    std::vector<std::string> withMode {"-i"};
    withMode.insert(withMode.end(), arguments.begin(), arguments.end());
    return withMode;
}

DriverRun runDriver(const std::vector<std::string>& arguments, const std::string& input, const std::string& folder,
                    DriverOutput output, DriverInput from, std::chrono::milliseconds deadline) {
    // Returned unchanged when the set-up or the start fails: not ended, status -1, both texts
    // empty.
    DriverRun run;
    int inputEnds[2];
    if (from == DriverInput::File) {
        const std::string path = folder + "driver.in";
        std::ofstream(path, std::ios::binary) << input;
        inputEnds[0] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // No writing end: the feeding and closing below are skipped.
        inputEnds[1] = -1;
        if (inputEnds[0] < 0) return run;
    } else if (::pipe2(inputEnds, O_CLOEXEC) != 0) {
        return run;
    }
    int outputEnds[2] = {-1, -1};
    QvlTesting::ChildProcess::Options options;
    options.stdinFd = inputEnds[0];
    options.stdoutPath = output == DriverOutput::DevFull ? "/dev/full" : folder + "driver.out";
    options.stderrPath = folder + "driver.err";
    // Runs may share a folder, so an earlier run's text must not be taken for this one's.
    std::remove(options.stderrPath.c_str());
    // Only the ordinary file is removed; with DevFull the path names the device itself.
    if (output == DriverOutput::File) std::remove(options.stdoutPath.c_str());
    if (output == DriverOutput::ClosedPipe && ::pipe2(outputEnds, O_CLOEXEC) == 0) {
        // The reader is gone before the driver writes anything.
        ::close(outputEnds[0]);
        options.stdoutFd = outputEnds[1];
    }
    QvlTesting::ChildProcess child;
    const bool started = child.spawn(QVL_PROGRAM, programArguments(arguments), options);
    ::close(inputEnds[0]);
    if (outputEnds[1] >= 0) ::close(outputEnds[1]);
    // A driver that ends before it has read all its input leaves the rest unwritten.
    if (started && inputEnds[1] >= 0) QvlTesting::feedChild(inputEnds[1], input);
    // The driver sees the end of its input only once this end is closed, so this comes before the
    // wait.
    if (inputEnds[1] >= 0) ::close(inputEnds[1]);
    if (!started) return run;
    run.ended = child.waitFor(deadline);
    run.exitStatus = child.exitStatus();
    if (output == DriverOutput::File) run.out = readFile(folder + "driver.out");
    run.err = readFile(folder + "driver.err");
    return run;
}

PtySession::PtySession() {
    if (::openpty(&fMaster, &fSlave, nullptr, nullptr, nullptr) != 0) {
        fMaster = fSlave = -1;
        return;
    }
    ::fcntl(fMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(fSlave, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
    fChild.kill();
    if (fMaster >= 0) ::close(fMaster);
    if (fSlave >= 0) ::close(fSlave);
}

bool PtySession::start(const std::vector<std::string>& arguments, const std::string& stdoutPath,
                       const std::string& stderrPath) {
    if (!isOpen()) return false;
    const int slave = fSlave;
    const int master = fMaster;
    std::vector<std::string> argv {QVL_PROGRAM};
    const std::vector<std::string> programArgs = programArguments(arguments);
    argv.insert(argv.end(), programArgs.begin(), programArgs.end());
    // Opened here, so that the child only moves descriptors.
    const auto openOutput = [](const std::string& path) {
        return path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };
    const int out = openOutput(stdoutPath);
    const int err = openOutput(stderrPath);
    // The lambda runs in the child. The dup2 copies on 0 to 2 do not inherit close-on-exec and so
    // survive execve, while the originals close there.
    const bool started = fChild.fork([slave, master, out, err, argv]() {
        // A new session whose controlling terminal is the slave, on the three standard descriptors (or the files
        // given), with the default actions of the signals the tests send.
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
        ::setsid();
        // Only a session leader without a controlling terminal can take one, hence setsid() first.
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) return 126;
        ::dup2(slave, 0);
        ::dup2(out >= 0 ? out : slave, 1);
        ::dup2(err >= 0 ? err : slave, 2);
        ::close(master);
        // The pointers refer to the strings in the captured argv, which outlives the call to
        // execve.
        std::vector<char*> args;
        for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        ::execve(args[0], args.data(), environ);
        return 127;
    });
    for (const int fd : {out, err}) {
        if (fd >= 0) ::close(fd);
    }
    return started;
}

void PtySession::type(const std::string& bytes) {
    const ssize_t written = ::write(fMaster, bytes.data(), bytes.size());
    (void)written;
}

// The search covers everything since the start, so text already shown matches at once: after the
// first prompt, waiting for "qvl> " alone proves nothing new. Line ends in the text must be plain
// LF, as output() gives them.
bool PtySession::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        if (output().find(text) != std::string::npos) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        pollfd entry {fMaster, POLLIN, 0};
        const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
        // Sleeps at most 50 ms at a time; a time-out or an interrupted poll goes back to the
        // deadline check.
        if (::poll(&entry, 1, waitMs > 50 ? 50 : waitMs) <= 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(fMaster, buffer, sizeof(buffer));
        if (count > 0) fOutput.append(buffer, static_cast<size_t>(count));
        // EIO: the slave's last other holder has gone; the test's own slave keeps the terminal.
        if (count <= 0) ::poll(nullptr, 0, 10);
    }
}

// Waits for a text that is not expected to come, so the reading goes on for the whole timeout.
void PtySession::drain(std::chrono::milliseconds timeout) { waitForOutput(std::string(1, '\0') + "never", timeout); }

// Works on the raw buffer anew at each call, so a CR and its LF may arrive in separate reads. For
// example, "a\r\r\nb\rc" gives "a\nb\rc": both CRs before the LF go, the one before c stays.
std::string PtySession::output() const {
    std::string text;
    for (size_t k = 0; k < fOutput.size(); ++k) {
        // The echo of Enter is CR LF, and the terminal turns each LF into CR LF.
        size_t next = k;
        while (next < fOutput.size() && fOutput[next] == '\r') ++next;
        if (fOutput[k] == '\r' && next < fOutput.size() && fOutput[next] == '\n') continue;
        text += fOutput[k];
    }
    return QvlTesting::withoutMachineWarnings(text);
}

// Looks in the raw buffer, as output() has already taken the warnings out.
bool PtySession::toldOfTheMachine() const { return QvlTesting::toldOfTheMachine(fOutput); }

termios PtySession::settings() const {
    termios settings {};
    ::tcgetattr(fSlave, &settings);
    return settings;
}

std::string describeSettings(const termios& settings) {
    std::ostringstream text;
    text << std::hex << "iflag " << settings.c_iflag << " oflag " << settings.c_oflag << " cflag " << settings.c_cflag
         << " lflag " << settings.c_lflag << " line " << int(settings.c_line) << " speeds " << ::cfgetispeed(&settings)
         << ' ' << ::cfgetospeed(&settings) << " cc";
    // Cast to int because cc_t is a character type and would be written as a raw byte; the
    // interrupt key 0x1c, say, shows as 1c.
    for (const cc_t character : settings.c_cc) text << ' ' << int(character);
    return text.str();
}

} // namespace QvlStreamTesting
