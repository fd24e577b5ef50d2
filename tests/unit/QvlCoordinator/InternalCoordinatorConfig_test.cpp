// The configuration stack: the lookup of a key through the system file and the -c file, the settings read
// from them, the map sections, placeholders, per-coordinator value lists, the configured siblings, and
// which files are read at all.
#include <filesystem>
#include <string>
#include <vector>

#include "CoordinatorTestHelpers.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlIni.h"

namespace QvlCoordinatorTesting {
namespace {

using Qvl::Dirs;
using Qvl::Ini;
using Qvl::Logger;

class InternalCoordinatorConfigTest : public CoordinatorTest {};

const char* const MAIN_SECTION = "[config.net.quorvalen.coordinator.main]";

// Effective values of a key "k" (and of settings) for a system file and a -c file, each left out when empty.
TEST_F(InternalCoordinatorConfigTest, LookupTable) {
    struct Case {
        const char* name;
        std::string systemFile;
        std::string commandLineFile;
        std::vector<std::string> arguments;
        std::string expected;  // of getConfigValue("config", "k", "fallback")
    };
    const std::string main = MAIN_SECTION;
    const Case cases[] = {
        {"no files", "", "", {}, "fallback"},
        {"config", "[config]\nk = 1\n", "", {}, "1"},
        {"wildcard over config", "[config]\nk = 2\n[config.*]\nk = 3\n", "", {}, "3"},
        {"node section over wildcard", "[config]\nk = 2\n[config.*]\nk = 3\n" + main + "\nk = 4\n", "", {}, "4"},
        {"other coordinator gets the wildcard", "[config]\nk = 2\n[config.*]\nk = 3\n" + main + "\nk = 4\n", "",
         {"-n", "other"}, "3"},
        {"greater wildcard name wins", "[config.*]\nk = star\n[config.net.*]\nk = net\n", "", {}, "net"},
        {"pattern matching the plain section", "[conf?g]\nk = q\n", "", {}, "q"},
        {"pattern matching nothing", "[config.x*]\nk = x\n", "", {}, "fallback"},
        {"-c file over system file", "[config]\nk = sys\n", "[config]\nk = c\n", {}, "c"},
        // The -c file's plain-section look-up falls back to the system file after the wildcard was taken.
        {"parent fallback after wildcard", "[config]\nk = 1\n[config.*]\nk = 2\n", "[config]\nother = x\n", {}, "1"},
        {"parent fallback without section", "[config]\nk = 1\n[config.*]\nk = 2\n", "[other]\nx = 1\n", {}, "1"},
        {"node section of the system file wins over config of -c", main + "\nk = node\n", "[config]\nk = c\n", {},
         "node"},
        {"empty value never overrides", "[config]\nk = 1\n", "[config]\nk =\n", {}, "1"},
        {"empty value in the node section", "[config]\nk = 1\n" + main + "\nk = \"\"\n", "", {}, "1"},
        {"-c file alone", "", "[config.*]\nk = c\n", {}, "c"},
        {"first item of a list", "[config]\nk = \"a\", \"b\"\n", "", {}, "a"},
        {"platform key", "[config]\nk = plain\nk.linux = linux\nk.windows = windows\n", "", {}, "linux"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        if (!c.systemFile.empty()) writeSystemConfig(c.systemFile);
        std::vector<std::string> arguments = c.arguments;
        if (!c.commandLineFile.empty()) {
            arguments.push_back("-c");
            arguments.push_back(writeConfig("c.ini", c.commandLineFile));
        }
        ASSERT_TRUE(parse(arguments));
        const size_t expectedFiles = (c.systemFile.empty() ? 0 : 1) + (c.commandLineFile.empty() ? 0 : 1);
        EXPECT_EQ(InternalCoordinator::getConfigStack().size(), expectedFiles);
        EXPECT_EQ(InternalCoordinator::getConfigValue("config", "k", "fallback"), c.expected);
        EXPECT_TRUE(logLines().empty()) << logLines().front();
    }
}

TEST_F(InternalCoordinatorConfigTest, SettingsFromTheFiles) {
    const std::string cwd = Dirs::getCurrentDir();
    struct Case {
        std::string text;
        std::string (*read)();
        std::string expected;
        std::string logLine;  // empty: no line
    };
    using IC = InternalCoordinator;
    const Case cases[] = {
        {"[config]\nrunTests = yes\n", [] { return std::to_string(IC::getRunTests()); }, "0", ""},
        {"[config]\nrunTests = Y\n", [] { return std::to_string(IC::getRunTests()); }, "1", ""},
        {"[config]\nisServer = 2\n", [] { return std::to_string(IC::getIsServer()); }, "1", ""},
        {"[config]\ndelayQuitMicroseconds = 5s\n", [] { return std::to_string(IC::getDelayQuitMicroseconds()); }, "0",
         ""},
        {"[config]\nremoteTimeoutMicroseconds = -7\n",
         [] { return std::to_string(IC::getRemoteTimeoutMicroseconds()); }, "-7", ""},
        {"[config]\nconsoleEcho = 7\n", [] { return std::to_string(IC::getConsoleEcho()); }, "7", ""},
        // The compiled form is on unless the configuration turns it off.
        {"[config]\nconsoleEcho = 1\n", [] { return std::to_string(Qvl::RuntimeContext::settings().compiledForm); }, "1",
         ""},
        {"[config]\ncompiledForm = n\n", [] { return std::to_string(Qvl::RuntimeContext::settings().compiledForm); }, "0",
         ""},
        {"[config]\ncoordinatorName = foo\n", [] { return IC::getCoordinatorName(); }, "foo", ""},
        {"[config]\ncoordinatorShortName = reflector\n", [] { return IC::getCoordinatorName(); },
         "net.quorvalen.coordinator.reflector", ""},
        {"[config]\ncoordinatorName = foo\ncoordinatorShortName = bar\n[config.foo]\nprompt = foo's\n",
         [] { return IC::getCoordinatorName() + " " + IC::getPrompt(0); }, "net.quorvalen.coordinator.bar ", ""},
        {"[config]\ncoordinatorName = foo\n[config.foo]\nprompt = foo's\n",
         [] { return IC::getCoordinatorName() + " " + IC::getPrompt(0); }, "foo foo's", ""},
        {"[config]\nscriptFile = -\n", [] { return IC::getScriptFilePath(); }, cwd + "-", ""},
        {"[config]\nstartupScriptFile = sub\\start.qvs\n", [] { return IC::getStartupScriptFilePath(); },
         cwd + "sub/start.qvs", ""},
        {"[config]\ndefaultEngine = om\n", [] { return IC::getDefaultEngine(); }, "om", ""},
        {"[config]\nprompt = \"> \"\npromptContinuation = \". \"\n",
         [] { return IC::getPrompt(0) + "|" + IC::getPrompt(1); }, "> |. ", ""},
        {"[config]\nlogLevel = 3\n", [] { return std::to_string(Logger::getLogLevel()); }, "3",
         "coordinator name: net.quorvalen.coordinator.main"},
        {"[config]\nlogLevel = abc\n", [] { return std::to_string(Logger::getLogLevel()); }, "0",
         "logLevel is not a number: abc"},
        // A sleep below 0 or a time slice of 0 would hang or spin the loop: the default stays.
        {"[config]\neventLoopSleepMicroseconds = -1\n",
         [] { return std::to_string(IC::getEventLoopSleepMicroseconds()); }, "5000",
         "eventLoopSleepMicroseconds below 0 ignored: -1"},
        {"[config]\neventLoopSleepMicroseconds = 0\n",
         [] { return std::to_string(IC::getEventLoopSleepMicroseconds()); }, "0", ""},
        {"[config]\ninternalCoordinatorTimesliceMicroseconds = 0\n",
         [] { return std::to_string(IC::getInternalCoordinatorTimesliceMicroseconds()); }, "10000",
         "internalCoordinatorTimesliceMicroseconds of 0 or less ignored: 0"},
        {"[config]\ninternalCoordinatorTimesliceMicroseconds = x\n",
         [] { return std::to_string(IC::getInternalCoordinatorTimesliceMicroseconds()); }, "10000",
         "internalCoordinatorTimesliceMicroseconds of 0 or less ignored: 0"},
        {"[config]\ninternalCoordinatorTimesliceMicroseconds = 20000\n",
         [] { return std::to_string(IC::getInternalCoordinatorTimesliceMicroseconds()); }, "20000", ""},
        // The bound per reader from its smallest on (below it the start is refused: RefusedConfigurations).
        {"[config]\npipeHeldBytesPerReaderCap = 393216\n",
         [] { return std::to_string(IC::getPipeHeldBytesPerReaderCap()); }, "393216", ""},
        {"[config]\npipeHeldBytesPerReaderCap = 524288\n",
         [] { return std::to_string(IC::getPipeHeldBytesPerReaderCap()); }, "524288", ""},
        {"[config]\npipeHeldBytesPerReaderCap =  1048576 \n",
         [] { return std::to_string(IC::getPipeHeldBytesPerReaderCap()); }, "1048576", ""},
        // A limit of the pipes of 0 or less would drop every writer: the default stays.
        {"[config]\npipeStallTimeoutMicroseconds = -5\n",
         [] { return std::to_string(IC::getPipeStallTimeoutMicroseconds()); }, "30000000",
         "pipeStallTimeoutMicroseconds of 0 or less ignored: -5"},
        {"[config]\nlogEntryExit = 1\n", [] { return std::string(); }, "",
         "code is not instrumented with entry/exit code. Change ADD_LOG_ENTRY_EXIT_CODE and recompile."},
        {"[config]\nlogScriptError = 1\nscriptErrorLogFile = errors.log\n",
         [] { return std::to_string(Qvl::OMNode::getLogScriptError()) + " " + Qvl::OMNode::getScriptErrorLogFile(); },
         "1 errors.log", ""},
        {"[config]\nlogScriptError = 1\n", [] { return std::to_string(Qvl::OMNode::getLogScriptError()); }, "0", ""},
        {"[config]\nlogTiming = 1\ntimingLogFile = t.log\n", [] { return Logger::getTimingLogFile(); }, "t.log",
         "EXPECTED failed: '! isLogTiming' evaluates to false"},
        {"[config]\nlogTiming = 0\ntimingLogFile = t.log\n", [] { return Logger::getTimingLogFile(); }, "", ""},
        // An IPC switch without a file is no IPC log.
        {"[config]\nlogIPC = 1\n", [] { return std::to_string(Logger::isLogIPC()); }, "1", ""},
        {"[urlMap]\nempty =\n", [] { return std::string("read"); }, "read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        startCase();
        Qvl::OMNode::setLogScriptError(true);
        Qvl::OMNode::setScriptErrorLogFile("");
        writeSystemConfig(c.text);
        ASSERT_TRUE(parse({}));
        EXPECT_EQ(c.read(), c.expected);
        if (c.logLine.empty()) {
            EXPECT_TRUE(logLines().empty()) << logLines().front();
        } else {
            EXPECT_EQ(loggedCount(c.logLine), 1u);
        }
    }
}

// Every setting in microseconds holds at most 10^15 either way: the code adds it to clock readings, turns it into
// nanoseconds and multiplies it by small factors. A value beyond (the largest and the smallest 64-bit numbers, and
// digits past them) is taken as the bound, with one warning; the bound itself is taken as it is. A setting whose
// own rule refuses a value (a sleep below 0, a slice or a stall time of 0 or less) keeps its default then.
TEST_F(InternalCoordinatorConfigTest, MicrosecondSettingsStayWithinTheirBound) {
    using IC = InternalCoordinator;
    struct Key {
        const char* name;
        int64_t (*read)();
        int64_t keptBelowZero;  // the value kept when the key refuses one below its own least; 0: none refused
    };
    const Key keys[] = {
        {"delayQuitMicroseconds", &IC::getDelayQuitMicroseconds, 0},
        {"eventLoopMicroseconds", &IC::getEventLoopMicroseconds, 0},
        {"quitReflectorEventLoopForTestsMicroseconds", &IC::getQuitReflectorEventLoopForTestsMicroseconds, 0},
        {"eventLoopSleepMicroseconds", &IC::getEventLoopSleepMicroseconds, 5000},
        {"interCoordinatorTestTimeMicroseconds", &IC::getInterCoordinatorTestTimeMicroseconds, 0},
        {"interCoordinatorPipeWaitTimeMicroseconds", &IC::getInterCoordinatorPipeWaitTimeMicroseconds, 0},
        {"maxWaitPipeReappearMicroseconds", &IC::getMaxWaitPipeReappearMicroseconds, 0},
        {"remoteTimeoutMicroseconds", &IC::getRemoteTimeoutMicroseconds, 0},
        {"scanActiveSiblingsIntervalMicroseconds", &IC::getScanActiveSiblingsIntervalMicroseconds, 0},
        {"scanConfigSiblingsIntervalMicroseconds", &IC::getScanConfigSiblingsIntervalMicroseconds, 0},
        {"scanNamedPipeSiblingsIntervalMicroseconds", &IC::getScanNamedPipeSiblingsIntervalMicroseconds, 0},
        {"sleepWaitForPipeMicroseconds", &IC::getSleepWaitForPipeMicroseconds, 0},
        {"pipeStallTimeoutMicroseconds", &IC::getPipeStallTimeoutMicroseconds, 30000000},
        {"defaultTimeoutMicroseconds", &IC::getDefaultTimeoutMicroseconds, 0},
        {"testTimeoutMicroseconds", &IC::getTestTimeoutMicroseconds, 0},
        {"internalCoordinatorTimesliceMicroseconds", &IC::getInternalCoordinatorTimesliceMicroseconds, 10000},
    };
    const int64_t bound = IC::MAX_SETTING_MICROSECONDS;
    ASSERT_EQ(bound, 1000000000000000);
    struct Value {
        const char* text;
        int64_t taken;
        const char* shown;  // the value the warning gives; nullptr: no warning
    };
    const Value values[] = {
        {"9223372036854775807", bound, "9223372036854775807"},
        {"99999999999999999999", bound, "9223372036854775807"},
        {"1000000000000000000", bound, "1000000000000000000"},
        {"1000000000000000", bound, nullptr},
        {"-9223372036854775808", -bound, "-9223372036854775808"},
        {"-1000000000000000", -bound, nullptr},
    };
    for (const Key& key : keys) {
        for (const Value& value : values) {
            SCOPED_TRACE(std::string(key.name) + " = " + value.text);
            startCase();
            writeSystemConfig(std::string("[config]\n") + key.name + " = " + value.text + "\n");
            ASSERT_TRUE(parse({}));
            const bool refused = value.taken < 0 && key.keptBelowZero != 0;
            EXPECT_EQ(key.read(), refused ? key.keptBelowZero : value.taken);
            const std::string warning = std::string(key.name) + " beyond 1000000000000000 taken as " +
                                        std::to_string(value.taken) + ": " + (value.shown ? value.shown : "");
            EXPECT_EQ(loggedCount(warning), value.shown ? 1u : 0u);
            EXPECT_EQ(logLines().size(), (value.shown ? 1u : 0u) + (refused ? 1u : 0u));
        }
    }
}

// Names that no URL or other coordinator could address (nor any that are no file names) stop the parse, and so does
// a bound per reader too small to work: each a start fault told in its one line.
TEST_F(InternalCoordinatorConfigTest, RefusedConfigurations) {
    const auto perReaderCapRefused = [](const std::string& value) {
        return "pipeHeldBytesPerReaderCap = " + value +
               " refused: the bound is a number of at least 393216 bytes, to hold what is on its way to a reader "
               "while its producers hold back";
    };
    struct Case {
        std::string text;
        std::string logLine;
    };
    const Case cases[] = {
        {"[config]\ncoordinatorName = ../x\n", "invalid coordinator name: ../x"},
        {"[config]\ncoordinatorName = \"a\\x00b\"\n", "invalid coordinator name: a\\x00b"},
        {"[config]\ncoordinatorShortName = sub/name\n", "invalid coordinator name: sub/name"},
        {"[config]\ncoordinatorShortName = ..\n", "invalid coordinator name: .."},
        {"[config]\ncoordinatorShortName = d1-1\n",
         "invalid coordinator name: d1-1 (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.')"},
        {"[config]\ncoordinatorName = 1abc\n",
         "invalid coordinator name: 1abc (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$')"},
        // A bound per reader too small to hold what is on its way to the reader, or no number.
        {"[config]\npipeHeldBytesPerReaderCap = 393215\n", perReaderCapRefused("393215")},
        {"[config]\npipeHeldBytesPerReaderCap = 262144\n", perReaderCapRefused("262144")},
        {"[config]\npipeHeldBytesPerReaderCap = 65536\n", perReaderCapRefused("65536")},
        {"[config]\npipeHeldBytesPerReaderCap = 4096\n", perReaderCapRefused("4096")},
        {"[config]\npipeHeldBytesPerReaderCap = 0\n", perReaderCapRefused("0")},
        {"[config]\npipeHeldBytesPerReaderCap = -1\n", perReaderCapRefused("-1")},
        {"[config]\npipeHeldBytesPerReaderCap = 512k\n", perReaderCapRefused("512k")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        startCase(3);
        writeSystemConfig(c.text);
        EXPECT_FALSE(parse({"-p", "p"}));
        // Told once (on standard error, and noted), as the start's one word on it: no failed check adds a line.
        EXPECT_EQ(loggedCount(c.logLine), 1u);
        EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
        EXPECT_TRUE(InternalCoordinator::isStartFaultTold());
        // The options after the files are not applied.
        EXPECT_EQ(InternalCoordinator::getPrompt(0), "");
        EXPECT_EQ(InternalCoordinator::getCoordinatorName(), "net.quorvalen.coordinator.main");
    }
}

// Both map sections, from either file and in any letter case, reach the address classes; the coordinator map
// also maps the configured coordinator name, and the later file's entry for a key wins.
TEST_F(InternalCoordinatorConfigTest, MapSectionsFillTheUrlAndCoordinatorMaps) {
    writeSystemConfig("[urlMap]\nRemote = qvl://farhost/net.quorvalen.coordinator.main/\nEmpty =\n"
                      "[coordinatorMap]\nFOO = bar\nMain2 = net.quorvalen.coordinator.second\nother = first\n"
                      "[config]\ncoordinatorName = Foo\n");
    const std::string commandLineFile = writeConfig("c.ini", "[coordinatorMap]\nOTHER = second\n");
    ASSERT_TRUE(parse({"-c", commandLineFile}));
    EXPECT_EQ(Qvl::RemoteUnresolvedAddress::remapUrl("REMOTE"), "qvl://farhost/net.quorvalen.coordinator.main/");
    EXPECT_EQ(Qvl::RemoteUnresolvedAddress::remapUrl("empty"), "empty");
    EXPECT_EQ(Qvl::LocalUnresolvedAddress::remapCoordinatorName("foo"), "bar");
    EXPECT_EQ(Qvl::LocalUnresolvedAddress::remapCoordinatorName("main2"), "net.quorvalen.coordinator.second");
    EXPECT_EQ(Qvl::LocalUnresolvedAddress::remapCoordinatorName("Other"), "second");
    EXPECT_EQ(Qvl::LocalUnresolvedAddress::remapCoordinatorName("unknown"), "");
    // The configured name is mapped and gets the coordinator prefix.
    EXPECT_EQ(InternalCoordinator::getCoordinatorName(), "net.quorvalen.coordinator.bar");
    EXPECT_FALSE(logged("ERROR"));

    // A mapped short name, and a mapped value that has the prefix already.
    for (const auto& [text, name] : std::vector<std::pair<std::string, std::string>>{
             {"[coordinatorMap]\nrefl = reflector\n[config]\ncoordinatorShortName = REFL\n",
              "net.quorvalen.coordinator.reflector"},
             {"[coordinatorMap]\nx = net.quorvalen.coordinator.y\n[config]\ncoordinatorName = x\n",
              "net.quorvalen.coordinator.y"},
             {"[config]\ncoordinatorName = plain\n", "plain"}}) {
        SCOPED_TRACE(text);
        startCase();
        writeSystemConfig(text);
        ASSERT_TRUE(parse({}));
        EXPECT_EQ(InternalCoordinator::getCoordinatorName(), name);
    }
}

// The IPC message log is switched on only with the logger's flag on and a file named.
TEST_F(InternalCoordinatorConfigTest, IpcLogFollowsTheLoggerFlagAndTheFile) {
    struct Case {
        std::string text;
        bool on;
    };
    const Case cases[] = {
        {"[config]\nlogIPC = true\nipcMessageLogFile = /tmp/ipc.log\n", true},
        {"[config]\nlogIPC = true\n", false},
        {"[config]\nipcMessageLogFile = /tmp/ipc.log\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        startCase();
        Qvl::Message::setLogIPC(!c.on);
        writeSystemConfig(c.text);
        ASSERT_TRUE(parse({}));
        EXPECT_EQ(Qvl::Message::getLogIPC(), c.on);
        if (c.on) { EXPECT_EQ(Qvl::Message::getIpcMessageLogFile(), "/tmp/ipc.log"); }
    }
}

TEST_F(InternalCoordinatorConfigTest, HostsSectionsRegisterNames) {
    writeSystemConfig("[hosts]\nmybox = 127.0.0.1\nfar = 10.0.0.5\nbroken =\n");
    const std::string commandLineFile = writeConfig("c.ini", "[hosts]\nalias = mybox\n");
    ASSERT_TRUE(parse({"-c", commandLineFile}));
    for (const char* local : {"localhost", "LOCALHOST", "::1", "127.0.0.1", "mybox", "alias"}) {
        EXPECT_TRUE(InternalCoordinator::isLocalHost(local)) << local;
    }
    EXPECT_FALSE(InternalCoordinator::isLocalHost("far"));
    EXPECT_EQ(InternalCoordinator::getHostAddress("far"), "10.0.0.5");
    EXPECT_EQ(InternalCoordinator::getHostAddress("alias"), "127.0.0.1");
    // The empty value is refused; the other entries still count.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: '! ipAddress.empty()' evaluates to false"), 1u);
    EXPECT_FALSE(InternalCoordinator::isLocalHost("broken"));
}

TEST_F(InternalCoordinatorConfigTest, Placeholders) {
    writeSystemConfig(
        "[placeholders]\nNAME = fromSystem\n[config]\nprompt = ${HOME_DIR}|${USERDATA_DIR}|${TMP_DIR}\n"
        "promptContinuation = ${NAME}\n");
    const std::string commandLineFile =
        writeConfig("c.ini", "[config]\nremoteCoordinator = ${NAME}/${APP_DIR}\ndefaultEngine = ${LOG_DIR}\n");
    // A remote URL goes with a script file to send.
    ASSERT_TRUE(parse({"-c", commandLineFile, "-f", "s.qvs"}));
    EXPECT_EQ(InternalCoordinator::getPrompt(0), tempDir() + "home/|" + tempDir() + "data/|" + tempDir() + "tmp/");
    EXPECT_EQ(InternalCoordinator::getPrompt(1), "fromSystem");
    // The -c file reaches the system file's placeholders through its parent.
    EXPECT_EQ(InternalCoordinator::getRemoteCoordinatorURL(), "fromSystem/" + Dirs::getAppDirPath());
    EXPECT_EQ(InternalCoordinator::getDefaultEngine(), tempDir() + "data/net.quorvalen/Logs/");
    EXPECT_TRUE(Dirs::dirExists(Dirs::getLogDirPath()));
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

TEST_F(InternalCoordinatorConfigTest, EmptyOrMissingFilesAreNotStacked) {
    writeSystemConfig("");
    const std::string empty = writeConfig("empty.ini", "");
    Logger::setLogLevel(3);
    ASSERT_TRUE(parse({"-c", empty}));
    EXPECT_TRUE(InternalCoordinator::getConfigStack().empty());
    EXPECT_EQ(loggedCount("iniFilePath does not exist or is empty: " + InternalCoordinator::getSysConfigIniPath()), 1u);
    EXPECT_EQ(loggedCount("config file not used: " + empty), 1u);

    // A -c file alone has no parent.
    startCase();
    writeSystemConfig("");
    const std::string only = writeConfig("only.ini", "[config]\nprompt = only\n");
    ASSERT_TRUE(parse({"-c", only}));
    ASSERT_EQ(InternalCoordinator::getConfigStack().size(), 1u);
    EXPECT_EQ(InternalCoordinator::getPrompt(0), "only");
}

// A configuration file names programs that get launched: one that another user could have written is
// not read.
TEST_F(InternalCoordinatorConfigTest, UnsafeFilesAreNotRead) {
    namespace fs = std::filesystem;
    const std::string folder = InternalCoordinator::getSysConfigFolderPath();
    struct Case {
        fs::perms fileExtra;
        fs::perms folderExtra;
        const char* prompt;
    };
    const Case cases[] = {
        {fs::perms::group_write, fs::perms::none, ""},
        {fs::perms::others_write, fs::perms::none, ""},
        // A safe file in a folder others may write to is not read either.
        {fs::perms::none, fs::perms::others_write, ""},
        {fs::perms::none, fs::perms::group_write, ""},
        {fs::perms::group_read | fs::perms::others_read, fs::perms::group_exec | fs::perms::others_exec, "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        startCase();
        const std::string systemFile = writeSystemConfig("[config]\nprompt = system\n");
        fs::permissions(systemFile, fs::perms::owner_read | fs::perms::owner_write | c.fileExtra);
        fs::permissions(folder, fs::perms::owner_all | c.folderExtra);
        ASSERT_TRUE(parse({}));
        EXPECT_EQ(InternalCoordinator::getPrompt(0), c.prompt);
        EXPECT_EQ(loggedCount("unsafe config file not read: " + systemFile), *c.prompt == '\0' ? 1u : 0u);
        EXPECT_EQ(logLines().size(), *c.prompt == '\0' ? 1u : 0u);
    }
}

// A relative -c path is searched from the base folder upwards, then in the docs folder beside a folder
// named Quorvalen; unsafe candidates are passed over.
TEST_F(InternalCoordinatorConfigTest, ConfigFileSearch) {
    namespace fs = std::filesystem;
    const std::string root = tempDir() + "tree/";
    const std::string base = root + "a/b/Quorvalen/";
    fs::create_directories(base);
    fs::create_directories(root + "a/b/QuorvalenDocs/sub");
    for (const char* folder : {"tree", "tree/a", "tree/a/b", "tree/a/b/Quorvalen", "tree/a/b/QuorvalenDocs"}) {
        fs::permissions(tempDir() + folder, fs::perms::owner_all);
    }
    const std::string upper = writeConfig("tree/a/up.ini", "[config]\n");
    const std::string lower = writeConfig("tree/a/b/up.ini", "[config]\n");
    const std::string inBase = writeConfig("tree/a/b/Quorvalen/own.ini", "[config]\n");
    const std::string inDocs = writeConfig("tree/a/b/QuorvalenDocs/docs.ini", "[config]\n");

    struct Case {
        const char* partialPath;
        const char* unsafePath;  // made group-writable first, when set
        bool found;
        std::string path;
        bool unsafeLogged;
    };
    const Case cases[] = {
        {"own.ini", nullptr, true, inBase, false},
        {"up.ini", nullptr, true, lower, false},
        {"up.ini", "tree/a/b/up.ini", true, upper, true},
        {"docs.ini", nullptr, true, inDocs, false},
        {"missing.ini", nullptr, false, base + "missing.ini", false},
        {"sub", nullptr, false, base + "sub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partialPath);
        clearLogLines();
        if (c.unsafePath != nullptr) {
            fs::permissions(tempDir() + c.unsafePath, fs::perms::group_write, fs::perm_options::add);
        }
        std::string path;
        EXPECT_EQ(InternalCoordinator::findConfigFile(c.partialPath, base, path), c.found);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(logged("unsafe config file not read: "), c.unsafeLogged);
        if (c.unsafePath != nullptr) {
            fs::permissions(tempDir() + c.unsafePath, fs::perms::group_write, fs::perm_options::remove);
        }
    }

    // A folder on the way that others may write to makes its candidate unsafe.
    fs::permissions(root + "a/b", fs::perms::others_write, fs::perm_options::add);
    std::string path;
    EXPECT_TRUE(InternalCoordinator::findConfigFile("up.ini", base, path));
    EXPECT_EQ(path, upper);
    fs::permissions(root + "a/b", fs::perms::others_write, fs::perm_options::remove);

    // An absolute path is taken as given.
    EXPECT_TRUE(InternalCoordinator::findConfigFile(lower, "/nowhere/", path));
    EXPECT_EQ(path, lower);
}

TEST_F(InternalCoordinatorConfigTest, ResolvedListsAndLaunchArgs) {
    InternalCoordinator::stackConfigFile(
        Ini::factory("[config]\nappPath = \"/bin/all\", \"-x\"\n[config.other]\nappPath = \"/bin/other\", \"y\"\n"));
    EXPECT_EQ(InternalCoordinator::getResolvedConfigList("other", "config", "appPath"),
              (std::vector<std::string>{"/bin/other", "y"}));
    EXPECT_EQ(InternalCoordinator::getLaunchArgs("other"), (std::vector<std::string>{"/bin/other", "y"}));
    EXPECT_EQ(InternalCoordinator::getLaunchArgs("third"), (std::vector<std::string>{"/bin/all", "-x"}));
    // The last file with a list decides; wildcard sections take no part.
    const auto second = Ini::factory("[config.third]\nappPath = /bin/third\n[config.*]\nappPath = /bin/star\n");
    InternalCoordinator::expandConfigPlaceholders(second);
    InternalCoordinator::stackConfigFile(second);
    EXPECT_EQ(InternalCoordinator::getResolvedConfigList("third", "config", "appPath"),
              (std::vector<std::string>{"/bin/third"}));
    EXPECT_EQ(InternalCoordinator::getResolvedConfigList("fourth", "config", "appPath"),
              (std::vector<std::string>{"/bin/all", "-x"}));
    // A list found once is kept: the later file does not change it.
    EXPECT_EQ(InternalCoordinator::getLaunchArgs("third"), (std::vector<std::string>{"/bin/all", "-x"}));
    // This coordinator's own name gives its own command line, whatever appPath says.
    EXPECT_EQ(InternalCoordinator::getLaunchArgs("net.quorvalen.coordinator.main"), std::vector<std::string>{});
    EXPECT_TRUE(logLines().empty()) << logLines().front();
    EXPECT_TRUE(InternalCoordinator::getLaunchArgs("").empty());
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! coordinatorName.empty()' evaluates to false"));
}

TEST_F(InternalCoordinatorConfigTest, LaunchArgsNotFoundAreAskedAgain) {
    InternalCoordinator::stackConfigFile(Ini::factory("[config]\nprompt = x\n"));
    EXPECT_TRUE(InternalCoordinator::getLaunchArgs("late").empty());
    EXPECT_TRUE(InternalCoordinator::getLaunchArgs("late").empty());
    InternalCoordinator::stackConfigFile(Ini::factory("[config.late]\nappPath = \"${APP_PATH}\", \"-n\", late\n"));
    InternalCoordinator::expandConfigPlaceholders(InternalCoordinator::getConfigStack().back());
    EXPECT_EQ(InternalCoordinator::getLaunchArgs("late"), (std::vector<std::string>{Dirs::getAppPath(), "-n", "late"}));
}

// The reflector needs no configuration when the running program is the coordinator program: it is this
// program under the reflector's name. A configured appPath wins; another program (this test program) is never
// started as a coordinator, and no other name gets a default. The main coordinator launches a coordinator that no
// scan found, for a message that comes for it, only when it is the reflector with a launch line: never another
// name, whatever launch line the configuration gives all of them.
TEST_F(InternalCoordinatorConfigTest, ReflectorLaunchArgsDefaultToThisProgram) {
    const std::string reflector = "net.quorvalen.coordinator.reflector";
    const std::vector<std::string> ownProgram {Dirs::getAppPath(), "-n", reflector};
    struct Case {
        const char* what;
        bool isCoordinatorProgram;
        const char* config;
        std::string name;
        std::vector<std::string> launchArgs;
        bool launchedOnDemand;
    };
    const Case cases[] = {
        {"coordinator program, nothing configured", true, "", reflector, ownProgram, true},
        {"another program", false, "", reflector, {}, false},
        {"configured for the reflector", true, "[config.net.quorvalen.coordinator.reflector]\nappPath = /bin/r\n",
         reflector, {"/bin/r"}, true},
        {"configured for all", true, "[config]\nappPath = \"/bin/all\", \"-x\"\n", reflector, {"/bin/all", "-x"},
         true},
        {"another coordinator", true, "", "net.quorvalen.coordinator.b", {}, false},
        {"another coordinator, configured for all", true, "[config]\nappPath = \"/bin/all\"\n",
         "net.quorvalen.coordinator.b", {"/bin/all"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InternalCoordinator::resetStaticStateForTests();
        InternalCoordinator::setIsCoordinatorProgram(c.isCoordinatorProgram);
        if (*c.config != '\0') InternalCoordinator::stackConfigFile(Ini::factory(c.config));
        EXPECT_EQ(InternalCoordinator::getLaunchArgs(c.name), c.launchArgs);
        // Asked again, the same.
        EXPECT_EQ(InternalCoordinator::getLaunchArgs(c.name), c.launchArgs);
        EXPECT_EQ(InternalCoordinator::isLaunchedOnDemand(c.name), c.launchedOnDemand);
        // This very program under any name, in the coordinator program only.
        std::vector<std::string> own;
        if (c.isCoordinatorProgram) own = {Dirs::getAppPath(), "-n", c.name};
        EXPECT_EQ(InternalCoordinator::ownLaunchArgs(c.name), own);
    }
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

TEST_F(InternalCoordinatorConfigTest, SiblingCoordinatorNames) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"[config]\nk=1\n[config.a]\nk=1\n[config.b]\ndisabled = 1\n[config.c]\ndisabled = no\n[config.*]\nk=1\n"
          "[config.d?]\nk=1\n[other.e]\nk=1\n[configf]\nk=1\n"},
         {"a", "c"}},
        {{"[config.first]\nk=1\n", "[config.second]\nk=1\n"}, {"first"}},
        {{"[config]\nk=1\n[config.x]\ndisabled = true\n", "[config.second]\nk=1\n"}, {"second"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.empty() ? std::string("no files") : c.files[0]);
        startCase();
        for (const std::string& text : c.files) InternalCoordinator::stackConfigFile(Ini::factory(text));
        EXPECT_EQ(InternalCoordinator::getSiblingCoordinatorNames(), c.names);
    }
    // A section whose rest is no usable name is passed over.
    startCase();
    InternalCoordinator::stackConfigFile(Ini::factory("[config.]\nk=1\n[config..]\nk=1\n[config.ok]\nk=1\n"));
    EXPECT_EQ(InternalCoordinator::getSiblingCoordinatorNames(), std::vector<std::string>{"ok"});
    EXPECT_EQ(loggedCount("invalid coordinator name: "), 2u);
}

TEST_F(InternalCoordinatorConfigTest, NodeSuffixSelectsTheNodesKey) {
    Qvl::Platform::setEnv("QUORVALEN_CONFIG_NODE_NAME", "MyBox");
    InternalCoordinator::initThisNodeConfigSuffix();
    writeSystemConfig("[config]\nprompt = plain\nprompt.linux = linux\nprompt.mybox = node\n");
    ASSERT_TRUE(parse({}));
    EXPECT_EQ(InternalCoordinator::getPrompt(0), "node");
}

} // namespace
} // namespace QvlCoordinatorTesting
