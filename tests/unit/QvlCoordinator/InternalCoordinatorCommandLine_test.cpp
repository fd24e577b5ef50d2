// The command line: how arguments split into options and values, what each option sets, which values are
// refused, the recorded argument list, the order against the configuration files, and the log lines.
#include <string>
#include <utility>
#include <vector>

#include "CoordinatorTestHelpers.h"
#include "QvlUtils/QvlUtils.h"

namespace QvlCoordinatorTesting {
namespace {

using Qvl::Dirs;

class InternalCoordinatorCommandLineTest : public CoordinatorTest {};

// The settings the options write, as text.
std::string setting(const std::string& name) {
    if (name == "coordinatorName") return InternalCoordinator::getCoordinatorName();
    if (name == "coordinatorShortName") return InternalCoordinator::getCoordinatorShortName();
    if (name == "prompt") return InternalCoordinator::getPrompt(0);
    if (name == "promptContinuation") return InternalCoordinator::getPrompt(1);
    if (name == "isInteractive") return std::to_string(InternalCoordinator::getIsInteractive());
    if (name == "readStdIn") return std::to_string(InternalCoordinator::getReadStdIn());
    if (name == "isServer") return std::to_string(InternalCoordinator::getIsServer());
    if (name == "updateSessionData") return std::to_string(InternalCoordinator::getUpdateSessionData());
    if (name == "runTests") return std::to_string(InternalCoordinator::getRunTests());
    if (name == "consoleEcho") return std::to_string(InternalCoordinator::getConsoleEcho());
    if (name == "remoteTimeoutMicroseconds") return std::to_string(InternalCoordinator::getRemoteTimeoutMicroseconds());
    if (name == "delayQuitMicroseconds") return std::to_string(InternalCoordinator::getDelayQuitMicroseconds());
    if (name == "scriptFile") return InternalCoordinator::getScriptFilePath();
    if (name == "startupScriptFile") return InternalCoordinator::getStartupScriptFilePath();
    if (name == "remoteCoordinator") return InternalCoordinator::getRemoteCoordinatorURL();
    if (name == "callBackId") return InternalCoordinator::getCallBackId();
    if (name == "optionQValue") return InternalCoordinator::getOptionQValue();
    if (name == "isTerminating") return std::to_string(InternalCoordinator::isTerminating());
    return "<unknown setting " + name + ">";
}

// The notes an option error leaves in the log at level 3: the check of the option that failed.
const char* const UNKNOWN_LETTER = "SANITY_CHECK failed: 'success' evaluates to false";
const char* const NOT_NUMERIC =
    "SANITY_CHECK failed: 'switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0])' evaluates to false";
const char* const EMPTY_VALUE = "SANITY_CHECK failed: '! setting.empty()' evaluates to false";
const char* const REMOTE_WITHOUT_SCRIPT = "remoteCoordinatorURL without valid scriptFilePath";
const char* const USAGE_LINE =
    "usage: qvl [-c file] [-D id] [-d] [-e 0-3] [-F file] [-f file|-] [-I] [-i] [-N name] [-n name] [-o ms] "
    "[-P text] [-p text] [-q text] [-r url] [-s] [-t y|n] [-v] [-w ms] [script file]";

TEST_F(InternalCoordinatorCommandLineTest, ArgumentTable) {
    const std::string cwd = Dirs::getCurrentDir();
    struct Case {
        std::vector<std::string> arguments;
        bool success;
        std::vector<std::pair<std::string, std::string>> settings;
        // The notes of a failed parse at level 3, each once; at the default level nothing is logged (the
        // option error is told on standard error alone).
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        // Values: the next argument, whatever it looks like.
        {{"-p", "-i"}, true, {{"prompt", "-i"}, {"isInteractive", "0"}}, {}},
        {{"-P", "..", "-p", ">"}, true, {{"promptContinuation", ".."}, {"prompt", ">"}}, {}},
        {{"-D", "cb", "-q", "-x", "-r", "qvl:///other", "-f", "s.qvs"}, true,
         {{"callBackId", "cb"}, {"optionQValue", "-x"}, {"remoteCoordinator", "qvl:///other"}}, {}},
        {{}, true, {{"callBackId", "net.quorvalen.callbackid.commandline.default"}, {"consoleEcho", "1"}}, {}},
        // A value missing at the end fails the parse before anything is applied.
        {{"-n"}, false, {{"coordinatorName", "net.quorvalen.coordinator.main"}}, {"option -n has no value"}},
        {{"-s", "-o"}, false, {{"isServer", "0"}, {"remoteTimeoutMicroseconds", "10000000"}},
         {"option -o has no value"}},
        // The last occurrence counts; extra characters after the letter are ignored.
        {{"-n", "a", "-n", "b"}, true, {{"coordinatorName", "b"}}, {}},
        {{"-ifoo", "-sx"}, true, {{"isInteractive", "1"}, {"isServer", "1"}}, {}},
        // Flags switch on; -I also switches interactive off, but is applied before -i.
        {{"-d", "-s"}, true, {{"updateSessionData", "1"}, {"isServer", "1"}, {"isInteractive", "0"}}, {}},
        {{"-I"}, true, {{"readStdIn", "1"}, {"isInteractive", "0"}}, {}},
        {{"-i", "-I"}, true, {{"readStdIn", "1"}, {"isInteractive", "1"}}, {}},
        // Echo: digits only; a number outside 0..3 becomes 0, also one beyond 64 bits.
        {{"-e", "2"}, true, {{"consoleEcho", "2"}}, {}},
        {{"-e", "7"}, true, {{"consoleEcho", "0"}}, {}},
        {{"-e", "99999999999999999999999"}, true, {{"consoleEcho", "0"}}, {}},
        {{"-e", "-1"}, false, {{"consoleEcho", "1"}}, {NOT_NUMERIC}},
        {{"-e", " 1"}, false, {{"consoleEcho", "1"}}, {NOT_NUMERIC}},
        // Milliseconds in 64-bit arithmetic (those beyond the bound of a microsecond setting, also past the 64-bit
        // numbers: OptionMillisecondsBeyondTheBound); anything but digits is refused.
        {{"-o", "1500"}, true, {{"remoteTimeoutMicroseconds", "1500000"}}, {}},
        {{"-o", "1000000000000"}, true, {{"remoteTimeoutMicroseconds", "1000000000000000"}}, {}},
        {{"-o", "1.5"}, false, {}, {NOT_NUMERIC}},
        {{"-w", ""}, false, {}, {NOT_NUMERIC}},
        // Self-tests: the first letter, either case; any other value leaves the setting alone.
        {{"-t", "Yes"}, true, {{"runTests", "1"}}, {}},
        {{"-t", "no"}, true, {{"runTests", "0"}}, {}},
        {{"-t", "maybe"}, true, {{"runTests", "0"}}, {}},
        {{"-t", "y", "-t", "maybe"}, true, {{"runTests", "0"}}, {}},
        // An empty value has no first letter to go by.
        {{"-t", ""}, false, {{"runTests", "0"}}, {EMPTY_VALUE}},
        // A remote run needs a script file to send, which standard input is not; an empty URL is refused (it
        // would run the script here).
        {{"-r", "qvl:///other"}, false, {{"remoteCoordinator", "qvl:///other"}}, {REMOTE_WITHOUT_SCRIPT}},
        {{"-r", "qvl:///other", "-f", "-"}, false, {{"scriptFile", "-"}}, {REMOTE_WITHOUT_SCRIPT}},
        {{"-I", "-r", "qvl:///other"}, false, {{"readStdIn", "1"}}, {REMOTE_WITHOUT_SCRIPT}},
        {{"-r", "qvl:///other", "s.qvs"}, true, {{"scriptFile", cwd + "s.qvs"}, {"remoteCoordinator", "qvl:///other"}},
         {}},
        {{"-r", "", "s.qvs"}, false, {{"remoteCoordinator", ""}}, {EMPTY_VALUE}},
        // Script files: full paths from the current folder, except "-" for standard input.
        {{"-f", "-"}, true, {{"scriptFile", "-"}}, {}},
        {{"-f", "rel.qvs"}, true, {{"scriptFile", cwd + "rel.qvs"}}, {}},
        {{"-F", "start.qvs"}, true, {{"startupScriptFile", cwd + "start.qvs"}}, {}},
        {{"-f", "/abs/x.qvs"}, true, {{"scriptFile", "/abs/x.qvs"}}, {}},
        // The first plain word is the script file when there is no -f; later plain words are ignored.
        {{"script.qvs", "more", "words"}, true, {{"scriptFile", cwd + "script.qvs"}}, {}},
        {{"-s", "-"}, true, {{"scriptFile", "-"}, {"isServer", "1"}}, {}},
        {{"plain", "-f", "given.qvs"}, true, {{"scriptFile", cwd + "given.qvs"}}, {}},
        {{"-p", "value", "word"}, true, {{"prompt", "value"}, {"scriptFile", cwd + "word"}}, {}},
        // Unknown letters, --help included, fail the parse after the options before them were applied.
        {{"-x"}, false, {}, {UNKNOWN_LETTER}},
        {{"--help"}, false, {}, {UNKNOWN_LETTER}},
        {{"-X", "-s"}, false, {{"isServer", "0"}}, {UNKNOWN_LETTER}},
        {{"-x", "-s"}, false, {{"isServer", "1"}}, {UNKNOWN_LETTER}},
        {{"-e", "bad", "-s", "-p", "p"}, false, {{"isServer", "0"}, {"prompt", ""}}, {NOT_NUMERIC}},
        // Names: -N makes the name from the prefix and the short name, whatever -n said.
        {{"-N", "reflector", "-n", "foo"}, true,
         {{"coordinatorName", "net.quorvalen.coordinator.reflector"}, {"coordinatorShortName", "reflector"}}, {}},
        {{"-N", "net.quorvalen.coordinator.x"}, true, {{"coordinatorName", "net.quorvalen.coordinator.x"}}, {}},
        {{"-n", "my.node"}, true, {{"coordinatorName", "my.node"}}, {}},
        // A short name follows the prefix, so it may begin with a digit.
        {{"-N", "1"}, true, {{"coordinatorName", "net.quorvalen.coordinator.1"}}, {}},
        {{"-n", "$a_b.C9"}, true, {{"coordinatorName", "$a_b.C9"}}, {}},
        // Names are addressed in URLs and by the other coordinators, and become file names: identifier names
        // not beginning with '.', so nothing that leaves the data folder, nothing empty.
        {{"-N", "d1-1"}, false, {{"coordinatorName", "net.quorvalen.coordinator.main"}},
         {"invalid coordinator name: d1-1 (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.')"}},
        {{"-N", "a b"}, false, {}, {"invalid coordinator name: a b"}},
        {{"-N", ".x"}, false, {}, {"invalid coordinator name: .x"}},
        {{"-n", "1abc"}, false, {},
         {"invalid coordinator name: 1abc (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$')"}},
        {{"-n", ".abc"}, false, {}, {"invalid coordinator name: .abc"}},
        {{"-n", "caf\xc3\xa9"}, false, {}, {"invalid coordinator name: caf"}},
        {{"-n", "../x"}, false, {{"coordinatorName", "net.quorvalen.coordinator.main"}},
         {"invalid coordinator name: ../x"}},
        {{"-n", ""}, false, {}, {"invalid coordinator name: "}},
        {{"-n", "."}, false, {}, {"invalid coordinator name: ."}},
        {{"-n", ".."}, false, {}, {"invalid coordinator name: .."}},
        {{"-N", "a/b"}, false, {{"coordinatorShortName", ""}}, {"invalid coordinator name: a/b"}},
        {{"-N", ".."}, false, {}, {"invalid coordinator name: .."}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments) trace += "[" + argument + "] ";
        SCOPED_TRACE(trace);
        startCase();
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(c.arguments), c.success);
        const std::string err = testing::internal::GetCapturedStderr();
        // A failed parse says on standard error what is wrong, then how the command line goes; a good one
        // says nothing there.
        if (c.success) {
            EXPECT_EQ(err, "");
        } else {
            const size_t lineEnd = err.find('\n');
            ASSERT_NE(lineEnd, std::string::npos) << err;
            EXPECT_EQ(err.substr(lineEnd + 1), std::string(USAGE_LINE) + "\n");
        }
        for (const auto& [name, value] : c.settings) EXPECT_EQ(setting(name), value) << name;
        EXPECT_TRUE(logLines().empty()) << logLines().front();
        // The recorded list is the program's path and every argument, whatever became of it.
        std::vector<std::string> recorded{Dirs::getAppPath()};
        recorded.insert(recorded.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(InternalCoordinator::getLaunchArgs(InternalCoordinator::getCoordinatorName()), recorded);
        if (c.success) continue;
        // A log that asks for notes has the check that failed.
        startCase(3);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(parse(c.arguments));
        testing::internal::GetCapturedStderr();
        for (const std::string& line : c.notes) EXPECT_EQ(loggedCount(line), 1u) << line;
        EXPECT_FALSE(logged("ERROR")) << logLines().front();
    }
}

// The line that says what is wrong names the option and shows the argument as typed; only the first failure
// in the order the options apply is reported. It is written whatever the log level, and with the usage line it is
// all that standard error gets; a log that asks for notes (level 3) has the check that failed, once.
struct OptionErrorCase {
    std::vector<std::string> arguments;
    const char* errorLine;
    const char* logLine;  // the note of the check
    bool needsConfiguration;  // seen only once the configuration is read (the command line alone keeps quiet)
};

const OptionErrorCase kOptionErrorCases[] = {
    {{"-h"}, "unknown option -h", UNKNOWN_LETTER, false},
    {{"--help"}, "unknown option --help", UNKNOWN_LETTER, false},
    {{"-xyz", "-s"}, "unknown option -xyz", UNKNOWN_LETTER, false},
    {{"-\x01"}, "unknown option \"-\\x01\"", UNKNOWN_LETTER, false},
    // -e is applied before -x: its error is the one shown, and the parse ends there.
    {{"-x", "-e", "bad"}, "option -e takes a number (the echo mode, 0 to 3), got bad", NOT_NUMERIC, false},
    {{"-w", "abc"}, "option -w takes a number of milliseconds, got abc", NOT_NUMERIC, false},
    {{"-wait", "soon"}, "option -w takes a number of milliseconds, got soon", NOT_NUMERIC, false},
    {{"-o", ""}, "option -o takes a number of milliseconds, got an empty value", NOT_NUMERIC, false},
    {{"-o", "1\n2"}, "option -o takes a number of milliseconds, got \"1\\n2\"", NOT_NUMERIC, false},
    {{"-n", "../x"},
     "option -n takes a coordinator name (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$'), "
     "got ../x",
     "invalid coordinator name: ../x", false},
    {{"-N", "a/b"},
     "option -N takes a coordinator short name (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.'), got a/b",
     "invalid coordinator name: a/b", false},
    {{"-N", "d1-1"},
     "option -N takes a coordinator short name (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.'), got d1-1",
     "invalid coordinator name: d1-1", false},
    {{"-N", ""}, "option -N takes a coordinator short name (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with "
                 "'.'), got an empty value",
     "invalid coordinator name: ", false},
    // The names apply before the other options: their error is the one shown.
    {{"-e", "bad", "-n", "../x"},
     "option -n takes a coordinator name (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$'), "
     "got ../x",
     "invalid coordinator name: ../x", false},
    {{"-n", "../x", "-N", "a/b"},
     "option -n takes a coordinator name (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$'), "
     "got ../x",
     "invalid coordinator name: ../x", false},
    // A value option at the end: what it needed.
    {{"-f"}, "option -f takes a script file path or -, got nothing", "option -f has no value", false},
    {{"-s", "-c"}, "option -c takes a configuration file path, got nothing", "option -c has no value", false},
    {{"-p", "x", "-r"}, "option -r takes a coordinator URL, got nothing", "option -r has no value", false},
    {{"-t"}, "option -t takes y or n, got nothing", "option -t has no value", false},
    // A value missing at the end is seen first, before any option is read.
    {{"-x", "-t"}, "option -t takes y or n, got nothing", "option -t has no value", false},
    {{"-t", ""}, "option -t takes y or n, got an empty value", EMPTY_VALUE, false},
    {{"-f", "s.qvs", "-r", ""}, "option -r takes a coordinator URL, got an empty value", EMPTY_VALUE, false},
    // Checked once every option is applied: the line is its own. The command line alone tells it too, unless a
    // configuration file that might name the script is given.
    {{"-r", "qvl:///other"}, REMOTE_WITHOUT_SCRIPT, REMOTE_WITHOUT_SCRIPT, false},
    {{"-f", "-", "-r", "qvl:///other"}, REMOTE_WITHOUT_SCRIPT, REMOTE_WITHOUT_SCRIPT, false},
    {{"-c", "/nonexistent/x.ini", "-r", "qvl:///other"}, REMOTE_WITHOUT_SCRIPT, REMOTE_WITHOUT_SCRIPT, true},
};

// -o and -w hold at most 10^15 microseconds, as every setting in microseconds does: more is taken as that, with one
// warning that names the option; it is no option error, also where the microseconds pass the 64-bit numbers (they
// saturate at the largest, as a key's digits do) or the digits do.
TEST_F(InternalCoordinatorCommandLineTest, OptionMillisecondsBeyondTheBound) {
    struct Case {
        std::vector<std::string> arguments;
        std::string name;
        std::string warning;
    };
    const Case cases[] = {
        {{"-w", "9223372036854775"}, "delayQuitMicroseconds",
         "-w beyond 1000000000000000 taken as 1000000000000000: 9223372036854775000"},
        {{"-o", "1000000000001"}, "remoteTimeoutMicroseconds",
         "-o beyond 1000000000000000 taken as 1000000000000000: 1000000000001000"},
        {{"-w", "9223372036854776"}, "delayQuitMicroseconds",
         "-w beyond 1000000000000000 taken as 1000000000000000: 9223372036854775807"},
        {{"-w", "9223372036854775807"}, "delayQuitMicroseconds",
         "-w beyond 1000000000000000 taken as 1000000000000000: 9223372036854775807"},
        {{"-o", "99999999999999999999999"}, "remoteTimeoutMicroseconds",
         "-o beyond 1000000000000000 taken as 1000000000000000: 9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        startCase();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(parse(c.arguments));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(setting(c.name), "1000000000000000");
        EXPECT_EQ(loggedCount(c.warning), 1u);
        EXPECT_EQ(logLines().size(), 1u);
    }
}

TEST_F(InternalCoordinatorCommandLineTest, OptionErrorLine) {
    for (const int logLevel : {3, 2, 0}) {
        for (const OptionErrorCase& c : kOptionErrorCases) {
            SCOPED_TRACE(testing::PrintToString(c.arguments) + " at log level " + std::to_string(logLevel));
            startCase(logLevel);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(parse(c.arguments));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string(c.errorLine) + "\n" + USAGE_LINE + "\n");
            EXPECT_EQ(loggedCount(c.logLine), logLevel >= 3 ? 1u : 0u);
            EXPECT_FALSE(logged("ERROR")) << logLines().front();
            EXPECT_FALSE(logged("VERIFY failed")) << logLines().front();
            // The start-up tells nothing more about it.
            EXPECT_TRUE(InternalCoordinator::isStartFaultTold());
        }
    }
    // Applied on its own, an option gives the same line.
    startCase();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(InternalCoordinator::processCmdLineArg('e', {"x"}));
    EXPECT_FALSE(InternalCoordinator::processCmdLineArg('h', {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("option -e takes a number (the echo mode, 0 to 3), got x\n") + USAGE_LINE +
                  "\nunknown option -h\n" + USAGE_LINE + "\n");
}

// The command line checked alone, before the configuration (for a start whose data folders cannot be used):
// the same first line as the parse, and the usage line, with nothing logged and no setting written; nothing at
// all for a command line the parse takes, or whose error only the configuration shows.
TEST_F(InternalCoordinatorCommandLineTest, TheCommandLineAloneTellsTheSameError) {
    const auto tell = [](const std::vector<std::string>& arguments) {
        std::vector<const char*> argv {"qvl"};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return InternalCoordinator::tellCommandLineError(static_cast<int>(argv.size()), argv.data());
    };
    for (const OptionErrorCase& c : kOptionErrorCases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        startCase();
        testing::internal::CaptureStderr();
        EXPECT_EQ(tell(c.arguments), !c.needsConfiguration);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.needsConfiguration ? std::string() : std::string(c.errorLine) + "\n" + USAGE_LINE + "\n");
        EXPECT_TRUE(logLines().empty()) << logLines().front();
    }
    const std::vector<std::string> good[] = {
        {}, {"-v"}, {"-s", "-N", "b", "-w", "100", "-t", "y", "-e", "7"}, {"script.qvs", "-c", "x.ini"}, {"-p", "-x"}};
    for (const std::vector<std::string>& arguments : good) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        startCase();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(tell(arguments));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(logLines().empty()) << logLines().front();
        EXPECT_EQ(setting("isServer"), "0");
        EXPECT_EQ(setting("runTests"), "0");
        EXPECT_FALSE(Qvl::RuntimeContext::lifecycle().terminating);
    }
}

TEST_F(InternalCoordinatorCommandLineTest, NotesAtLevelThree) {
    const std::string missing = tempDir() + "missing.ini";
    startCase(3);
    ASSERT_TRUE(parse({"-c", missing, "-p", "a b", "-t", "y"}));
    EXPECT_EQ(loggedCount("coordinator name: net.quorvalen.coordinator.main"), 1u);
    // The -c path is the one shown, although it was not used.
    EXPECT_EQ(loggedCount("config file: " + missing), 1u);
    EXPECT_EQ(loggedCount("config file not used: " + missing), 1u);
    EXPECT_EQ(loggedCount("cmdLine: " + Dirs::getAppPath() + " -c " + missing + " -p a b -t y"), 1u);
    EXPECT_EQ(loggedCount("startup tests: on"), 1u);

    // Without -c the system file's path is shown, also when there is none.
    startCase(3);
    ASSERT_TRUE(parse({}));
    EXPECT_EQ(loggedCount("config file: " + InternalCoordinator::getSysConfigIniPath()), 1u);
    EXPECT_EQ(loggedCount("cmdLine: " + Dirs::getAppPath()), 1u);
    EXPECT_FALSE(logged("config file not used"));

    // At the default level none of the notes is written.
    startCase(2);
    ASSERT_TRUE(parse({"-t", "y"}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(InternalCoordinatorCommandLineTest, NoArgumentsLeavesTheRecordedListAlone) {
    ASSERT_TRUE(parse({"-p", "x"}));
    const std::vector<std::string> before = InternalCoordinator::getLaunchArgs(InternalCoordinator::getCoordinatorName());
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(InternalCoordinator::parseCommandLineArgs(0, nullptr));
    EXPECT_EQ(InternalCoordinator::getLaunchArgs(InternalCoordinator::getCoordinatorName()), before);
}

TEST_F(InternalCoordinatorCommandLineTest, VersionOptionPrintsAndRequestsTermination) {
    testing::internal::CaptureStdout();
    const bool parsed = parse({"-v"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.0.7\n");
    EXPECT_TRUE(parsed);
    InternalCoordinator::markStarted();
    EXPECT_TRUE(InternalCoordinator::isTerminating());

    // Without -v the run is terminating only while no coordinator object exists.
    startCase();
    ASSERT_TRUE(parse({}));
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    ASSERT_TRUE(InternalCoordinator::factory());
    EXPECT_FALSE(InternalCoordinator::isTerminating());
}

// Options other than -n, -N and -c override the configuration files; -n and -N only give the configured
// names their starting values.
TEST_F(InternalCoordinatorCommandLineTest, OptionsOverrideTheConfiguration) {
    const std::string config = writeConfig("c.ini",
                                           "[config]\nprompt = configured\nisServer = 1\nremoteTimeoutMicroseconds = 5\n"
                                           "coordinatorName = fromFile\n");
    ASSERT_TRUE(parse({"-c", config, "-p", "given", "-n", "fromCommandLine"}));
    EXPECT_EQ(InternalCoordinator::getPrompt(0), "given");
    EXPECT_TRUE(InternalCoordinator::getIsServer());
    EXPECT_EQ(InternalCoordinator::getRemoteTimeoutMicroseconds(), 5);
    EXPECT_EQ(InternalCoordinator::getCoordinatorName(), "fromFile");
    EXPECT_TRUE(logLines().empty());

    // A configured remote URL needs a script file too; an empty -r is refused, as it is without a configuration.
    const std::string remoteConfig = writeConfig("remote.ini", "[config]\nremoteCoordinator = qvl:///b\n");
    struct RemoteCase {
        std::vector<std::string> arguments;
        const char* errorLine;  // nullptr: the parse succeeds
    };
    const RemoteCase remoteCases[] = {
        {{"-c", remoteConfig}, REMOTE_WITHOUT_SCRIPT},
        {{"-c", remoteConfig, "-f", "s.qvs"}, nullptr},
        {{"-c", remoteConfig, "-r", "", "-f", "s.qvs"}, "option -r takes a coordinator URL, got an empty value"},
    };
    for (const RemoteCase& c : remoteCases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        startCase();
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(c.arguments), c.errorLine == nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.errorLine == nullptr ? std::string() : std::string(c.errorLine) + "\n" + USAGE_LINE + "\n");
    }

    // A key of the node section of the -n name counts, since the name is set before the files are read.
    startCase();
    const std::string nodeConfig = writeConfig("node.ini", "[config]\nprompt = all\n[config.mine]\nprompt = mine\n");
    ASSERT_TRUE(parse({"-c", nodeConfig, "-n", "mine"}));
    EXPECT_EQ(InternalCoordinator::getPrompt(0), "mine");
}

} // namespace
} // namespace QvlCoordinatorTesting
