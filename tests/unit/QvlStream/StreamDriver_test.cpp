// The two reading chains as qvl runs them (-i and -I): the console chain and the standard-input chain over pipes,
// closed and full outputs, long statements and lines, and the console on a terminal: raw mode restored after
// every way of ending (the interrupt key among them, also during a statement that never ends), the console asleep
// at its prompt, the banner, echo and editing, prompts and cutting.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTestFixture.h"

namespace {

using namespace QvlStreamTesting;

class StreamDriverTest : public QvlTesting::Fixture {};

// The console chain (without echo) and the standard-input chain.
const std::vector<std::string> kBothChains[] = {{"-e", "0"}, {"-I"}};

// What the loop prints: a value followed by a blank, tab or line end is printed, one followed by ';' or by
// another statement is not; a line that does not parse is neither run nor printed, and never runs the
// statement before it again; NUL and invalid UTF-8 pass as bytes.
TEST_F(StreamDriverTest, PrintRulesInBothChains) {
    const std::string bytes("a\0\xff" "b", 4);
    const std::string input = "1 + 2\n"                          // 3
                              "x = 1; x\n"                       // 1 (the assignment's value is dropped)
                              "5;\n"                             // nothing
                              "1 2\n"                            // 2 (the first value is not printed)
                              "n = 0\nn = n + 1\nn = ]\nn\n"    // 0, 1, then n still 1
                              "s = 'a\\x00\\xFFb'\n"             // the four bytes
                              "length(s)\n"                      // 4
                              "t = '\xff'\nlength(t)\n"           // the byte 255, then 1
                              + std::string(1, '\0') +            // a NUL that starts no statement
                              "\n8\n"                            // 8
                              "output(s);\n"                     // the four bytes, no line feed
                              "7";  // no separator after it: not printed at the console; on standard
                                    // input the last line gets its line end
    const std::string expected = "3\n1\n2\n0\n1\n1\n" + bytes + "\n4\n\xff\n1\n8\n" + bytes;
    for (const std::vector<std::string>& chain : kBothChains) {
        SCOPED_TRACE(chain.back());
        const DriverRun run = runDriver(chain, input, tempDir());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, chain.back() == "-I" ? expected + "7\n" : expected);
    }
}

// `echo 'x = 1; x' |` into both chains; the console echoes what it reads (echo mode 1, the default).
TEST_F(StreamDriverTest, PipedLineIntoBothChains) {
    const DriverRun console = runDriver({}, "x = 1; x\n", tempDir());
    ASSERT_TRUE(console.ended);
    EXPECT_EQ(console.out, "x = 1; x\n1\n");
    const DriverRun stdIn = runDriver({"-I"}, "x = 1; x\n", tempDir());
    ASSERT_TRUE(stdIn.ended);
    EXPECT_EQ(stdIn.out, "1\n");
    EXPECT_EQ(QvlTesting::withoutMachineWarnings(stdIn.err), "");
}

// A real file as standard input reads like a pipe, in both chains.
TEST_F(StreamDriverTest, InputFromAFile) {
    for (const std::vector<std::string>& chain : kBothChains) {
        SCOPED_TRACE(chain.back());
        const DriverRun run =
            runDriver(chain, "a = 6 * 7\nb = 'x';\nb\n", tempDir(), DriverOutput::File, DriverInput::File);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.out, "42\nx\n");
    }
}

// exit() at the console ends the coordinator's run, and with it the input; on the standard-input road it
// ends only the parsing task. Either way nothing after it runs.
TEST_F(StreamDriverTest, ExitEndsTheRun) {
    const std::string input = "1\nexit()\nwriteFile('" + tempDir() + "after.txt', 'x')\n";
    for (const std::vector<std::string>& chain : kBothChains) {
        SCOPED_TRACE(chain.back());
        const DriverRun run = runDriver(chain, input, tempDir());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out.substr(0, 2), "1\n");
        EXPECT_FALSE(std::ifstream(tempDir() + "after.txt").good());
    }
}

// Standard output that cannot be written. A full disk: one error line for the stream, the run goes on with
// everything else, and it ends with status 1 (output was lost). The reader gone: the run ends at once as on SIGPIPE (128 + 13), with no error line and
// nothing after the first printed value run.
struct UnwritableCase {
    const char* name;
    DriverOutput output;
    int exitStatus;
    size_t errorLines;
    const char* effect;  // what the statement after the first printed value wrote, or "" when it did not run
};

class UnwritableOutputTest : public StreamDriverTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableOutputTest, FullGoesOnGoneEnds) {
    const UnwritableCase& c = GetParam();
    const std::string input = "1\noutput('a')\n2\nwriteFile('" + tempDir() + "effect.txt', 'done')\n3\n";
    const DriverRun run = runDriver({"-I"}, input, tempDir(), c.output, DriverInput::Pipe, QvlTesting::kHangDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    size_t errorLines = 0;
    for (size_t at = run.err.find("ERROR"); at != std::string::npos; at = run.err.find("ERROR", at + 1)) {
        ++errorLines;
    }
    EXPECT_EQ(errorLines, c.errorLines) << run.err;
    if (c.errorLines != 0) {
        EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos) << run.err;
    }
    std::ifstream effect(tempDir() + "effect.txt");
    std::string content;
    std::getline(effect, content);
    EXPECT_EQ(content, c.effect);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutputTest,
                         ::testing::Values(UnwritableCase {"devFull", DriverOutput::DevFull, 1, 1, "done"},
                                           UnwritableCase {"closedPipe", DriverOutput::ClosedPipe, 128 + SIGPIPE, 0, ""}),
                         [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

// A statement or a line may be as long as in a script file: past 16 MiB (less under the sanitizers), a
// here-document of many lines goes through the standard-input chain whole, a string on one line
// through the console's line editing, and the statements before and after them run. A run needs about 2 s of
// processor, and its wall time is that over the share of a core it gets: 10 to 15 s on one core shared with a busy
// loop, 20 s beside a whole test run on a loaded machine. The hang deadline alone (30 s) was within reach of an
// ordinary run, so the wait for its end is four of them.
TEST_F(StreamDriverTest, LongStatementsAndLinesPassWhole) {
    const size_t size = QvlTesting::stressSize(17u << 20, 128u << 10);
    const std::string line = "a line of a long here-document, with ( and ' and // in it\n";
    const std::string body = QvlTesting::repeated(line, size / line.size() + 1);
    const struct {
        std::vector<std::string> chain;
        std::string statement;
        size_t length;
    } cases[] = {
        {{"-I"}, "x = <<END\n" + body + "END;\n", body.size() - 1},
        {{"-e", "0"}, "x = '" + std::string(size, 'b') + "';\n", size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain.back());
        const std::string input = "stdOut('before\\n');\n" + c.statement + "stdOut('' + length(x) + '\\n');\n";
        const DriverRun run =
            runDriver(c.chain, input, tempDir(), DriverOutput::File, DriverInput::File, 4 * QvlTesting::kHangDeadline);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "before\n" + std::to_string(c.length) + "\n");
        EXPECT_EQ(QvlTesting::withoutMachineWarnings(run.err), "");
    }
}

// stdIn on the standard-input road takes the next line of the input.
TEST_F(StreamDriverTest, StdInReadsTheNextLineOfAPipe) {
    const DriverRun run = runDriver({"-I"}, "x = stdIn();\nhello there\nlength(x)\n", tempDir());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.out, "12\n");
}

// --- the console on a terminal ---------------------------------------------------------------------------------

const std::vector<std::string> kInteractive = {"-i", "-p", "qvl> ", "-P", "..> "};

// Starts the driver on a terminal and waits for its first prompt; the settings before the start in `before`.
void startAtPrompt(PtySession& session, std::string& before) {
    ASSERT_TRUE(session.isOpen());
    before = describeSettings(session.settings());
    ASSERT_TRUE(session.start(kInteractive));
    ASSERT_TRUE(session.waitForOutput("qvl> ")) << session.output();
    // Raw mode while the console stream exists; the interrupt and quit keys keep their signals, the suspend
    // key has none.
    const termios raw = session.settings();
    EXPECT_NE(describeSettings(raw), before);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(raw.c_cc[VINTR], 3);
    EXPECT_EQ(raw.c_cc[VQUIT], 0x1c);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_NE(raw.c_oflag & OPOST, 0u);
}

struct Ending {
    const char* name;
    const char* first;  // typed first, or nullptr
    const char* shown;  // then waited for in the output, or nullptr
    const char* typed;  // typed to end the run, or nullptr
    int signalNumber;   // sent to end the run, or 0
    int exitStatus;     // the run's exit status, or -1 when a signal ends the process
    int termSignal;     // the signal that ends the process, or 0
};

class TerminalRestoreTest : public StreamDriverTest, public ::testing::WithParamInterface<Ending> {};

// However the run ends, the terminal gets its settings back.
TEST_P(TerminalRestoreTest, SettingsAreRestored) {
    const Ending& ending = GetParam();
    PtySession session;
    std::string before;
    startAtPrompt(session, before);
    if (ending.first) session.type(ending.first);
    if (ending.shown) {
        ASSERT_TRUE(session.waitForOutput(ending.shown)) << session.output();
    }
    if (ending.typed) session.type(ending.typed);
    if (ending.signalNumber) session.child().signal(ending.signalNumber);
    ASSERT_TRUE(session.child().waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(session.child().termSignal(), ending.termSignal);
    EXPECT_EQ(session.child().exitStatus(), ending.exitStatus);
    EXPECT_EQ(describeSettings(session.settings()), before);
}

// A termination signal ends the run with 128 + its number, whether sent or from the terminal's interrupt key
// (Ctrl-C), at the prompt or during a statement that never ends; SIGQUIT, sent or from the quit key (Ctrl-\),
// takes its default course.
constexpr const char* kRunaway = "stdOut('looping\\n'); while (true) { }\r";
INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalRestoreTest,
    ::testing::Values(Ending {"exit", nullptr, nullptr, "exit()\r", 0, 0, 0},
                      Ending {"quit", nullptr, nullptr, "quit()\r", 0, 0, 0},
                      Ending {"ctrlD", nullptr, nullptr, "\x04", 0, 0, 0},
                      Ending {"sigint", nullptr, nullptr, nullptr, SIGINT, 128 + SIGINT, 0},
                      Ending {"sigterm", nullptr, nullptr, nullptr, SIGTERM, 128 + SIGTERM, 0},
                      Ending {"sighup", nullptr, nullptr, nullptr, SIGHUP, 128 + SIGHUP, 0},
                      Ending {"sigquit", nullptr, nullptr, nullptr, SIGQUIT, -1, SIGQUIT},
                      Ending {"ctrlC", nullptr, nullptr, "\x03", 0, 128 + SIGINT, 0},
                      Ending {"ctrlCDuringRunaway", kRunaway, "looping\n", "\x03", 0, 128 + SIGINT, 0},
                      Ending {"sigtermDuringRunaway", kRunaway, "looping\n", nullptr, SIGTERM, 128 + SIGTERM, 0},
                      Ending {"ctrlBackslash", nullptr, nullptr, "\x1c", 0, -1, SIGQUIT}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A console waiting at its prompt sleeps until a key comes (one that peeked again every few milliseconds woke some
// 200 times a second), and the key is taken at once. The window opens once the console has answered a first
// statement, so that its start-up lies behind it, and the wake-ups allowed are counted on the window as measured (a
// loaded machine stretches it): a few a second, and where it cannot watch the pipe folder (it says so) one a scan
// interval besides, as it looks for its files then. Before, the window opened at the first prompt, while start-up
// might still run, and the allowance was that of the nominal second.
TEST_F(StreamDriverTest, ConsoleAtItsPromptSleepsUntilAKeyComes) {
    PtySession session;
    std::string before;
    startAtPrompt(session, before);
    session.type("1+1\r");
    ASSERT_TRUE(session.waitForOutput("2\nqvl> ")) << session.output();
    const pid_t pid = session.child().pid();
    const auto from = std::chrono::steady_clock::now();
    const long long asleep = QvlTesting::voluntarySwitches(pid);
    ASSERT_GE(asleep, 0);
    // The window is what is measured, not a wait for an event.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long woke = QvlTesting::voluntarySwitches(pid) - asleep;
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    // Its warning, if any, was written at its start; what it wrote is read here.
    session.drain();
    const long long allowed =
        (6 * window.count() + 999) / 1000 + (session.toldOfTheMachine() ? QvlTesting::unwatchedScans(window) : 0);
    EXPECT_LE(woke, allowed) << "woke " << woke << " times in " << window.count() << " ms";
    session.type("6*7\r");
    EXPECT_TRUE(session.waitForOutput("42\nqvl> ")) << session.output();
    session.type("exit()\r");
    ASSERT_TRUE(session.child().waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(session.child().exitStatus(), 0);
}

// The banner of an interactive start; echo with erasing (BS and DEL alike, a whole UTF-8 character), cursor
// keys dropped unechoed, Ctrl-Z a byte like any other; the prompt once per line and the continuation prompt
// inside an open statement.
TEST_F(StreamDriverTest, TerminalEditingAndPrompts) {
    PtySession session;
    std::string before;
    startAtPrompt(session, before);
    EXPECT_NE(session.output().find("Interactive Quorvalen version 0.0.7 (built at "), std::string::npos);
    struct Step {
        const char* typed;
        const char* shown;  // what the output holds afterwards
    } steps[] = {
        {"1+2\x7f" "3\r", "qvl> 1+2\b\x1b[K3\n4\nqvl> "},
        {"1\x1b[A+1\x1bOB\r", "qvl> 1+1\n2\nqvl> "},
        {"s = '\xc3\xa9\b\xe2\x86\x92'\r", "\xc3\xa9\b\x1b[K\xe2\x86\x92'\n"},
        {"length(s)\r", "length(s)\n3\nqvl> "},
        {"(1 +\r", "(1 +\n..> "},
        {"2)\r", "2)\n3\nqvl> "},
        {"\x1a\r7\r", "7\n7\nqvl> "},
    };
    for (const Step& step : steps) {
        session.type(step.typed);
        EXPECT_TRUE(session.waitForOutput(step.shown)) << step.typed << " gave " << session.output();
    }
    // Waiting does not repeat the prompt.
    session.drain();
    const std::string text = session.output();
    EXPECT_EQ(text.substr(text.size() - 5), "qvl> ");
    EXPECT_EQ(text.find("qvl> qvl> "), std::string::npos);
    session.type("\x04");
    EXPECT_TRUE(session.child().waitFor(QvlTesting::kHangDeadline));
}

// stdIn at the terminal shows its prompt and gives the line typed; long output is cut for the terminal,
// standard error too.
TEST_F(StreamDriverTest, TerminalStdInAndCutting) {
    PtySession session;
    std::string before;
    startAtPrompt(session, before);
    session.type("x = stdIn('Name: ')\r");
    ASSERT_TRUE(session.waitForOutput("Name: ")) << session.output();
    session.type("Bob\r");
    session.type("length(x)\r");
    EXPECT_TRUE(session.waitForOutput("length(x)\n4\n")) << session.output();  // "Bob" and its line end
    session.type("s = ''; i = 0; while (i < 3000) { s += 'x'; i = i + 1 }; output(s); stdErr(s);\r");
    const std::string piece(1023, 'x');
    const std::string cut = piece + "\n" + piece + "\n" + std::string(954, 'x');
    EXPECT_TRUE(session.waitForOutput(cut + cut)) << session.output().size();
    session.type("exit()\r");
    EXPECT_TRUE(session.child().waitFor(QvlTesting::kHangDeadline));
}

} // namespace
