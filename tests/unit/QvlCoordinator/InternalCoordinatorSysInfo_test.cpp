// The system information node, its configuration node, the script built-in sysInfo, and the session data
// file that publishes the node.
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CoordinatorTestHelpers.h"
#include "QvlExpression/QvlExpressionGetterTask.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlUtils/QvlIni.h"

namespace QvlCoordinatorTesting {
namespace {

using Qvl::Dirs;
using Qvl::Ini;
using Qvl::OMAccessor;
using Qvl::OMNodePtr;
using Qvl::OMType;

class InternalCoordinatorSysInfoTest : public CoordinatorTest {
protected:
    // The value of a script's expression read in a new coordinator scope; empty when it does not parse or
    // gives nothing.
    static OMNodePtr run(const std::string& script) {
        const std::shared_ptr<Qvl::OMStored> program = Qvl::OMStored::undefinedFactory();
        if (!Qvl::ParseTask::call(program, script) || !program->getExpression()) return nullptr;
        return Qvl::ExpressionGetterTask::call(program->getExpression(), InternalCoordinator::createCoordinatorScope());
    }
    static std::string text(const OMNodePtr& node) { return node ? OMAccessor(node).stringify() : "<none>"; }
};

// A String's text, an Int's digits, a Bool's word.
std::string valueText(const OMNodePtr& node) {
    switch (node->getType()) {
    case OMType::String: return node->getString();
    case OMType::Int: return std::to_string(node->getInt());
    case OMType::Bool: return node->getBool() ? "true" : "false";
    default: return "<other>";
    }
}

TEST_F(InternalCoordinatorSysInfoTest, EveryEntryWithItsTypeAndValue) {
    const std::string data = tempDir() + "data/";
    const std::string appDir = Dirs::getAppDirPath();
    struct Case {
        const char* key;
        OMType type;
        std::string value;  // a regular expression for the build's date and time
    };
    const Case cases[] = {
        {"logFile", OMType::String, tempDir() + "test.log"},
        {"logLevel", OMType::Int, "2"},
        {"defaultEngine", OMType::String, ""},
        {"delayQuitMicroseconds", OMType::Int, "10000000"},
        {"eventLoopMicroseconds", OMType::Int, "500000"},
        {"quitReflectorEventLoopForTestsMicroseconds", OMType::Int, "7000000"},
        {"eventLoopSleepMicroseconds", OMType::Int, "5000"},
        {"interCoordinatorPipeWaitTimeMicroseconds", OMType::Int, "7000000"},
        {"interCoordinatorTestTimeMicroseconds", OMType::Int, "7000000"},
        {"maxWaitPipeReappearMicroseconds", OMType::Int, "1000000"},
        {"remoteTimeoutMicroseconds", OMType::Int, "1500000"},
        {"sleepWaitForPipeMicroseconds", OMType::Int, "10000"},
        {"defaultTimeoutMicroseconds", OMType::Int, "10000000"},
        {"testTimeoutMicroseconds", OMType::Int, "10000000"},
        {"internalCoordinatorTimesliceMicroseconds", OMType::Int, "10000"},
        {"coordinatorName", OMType::String, "worker"},
        {"APP_DIR", OMType::String, appDir},
        {"APP_PATH", OMType::String, Dirs::getAppPath()},
        {"DESKTOP_DIR", OMType::String, tempDir() + "home/"},
        {"DOCUMENTS_DIR", OMType::String, tempDir() + "home/"},
        {"HOME_DIR", OMType::String, tempDir() + "home/"},
        {"LOG_DIR", OMType::String, data + "net.quorvalen/Logs/"},
        {"SYSTEMDATA_DIR", OMType::String, "/var/lib/"},
        {"TMP_DIR", OMType::String, tempDir() + "tmp/"},
        {"USERDATA_DIR", OMType::String, data},
        {"buildDate", OMType::String, "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}"},
        {"buildTime", OMType::String, "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"},
        {"isEmbedded", OMType::Bool, "false"},
        {"pathSeparator", OMType::String, "/"},
        {"pipeFolderPath", OMType::String, data + "net.quorvalen/NamedPipes/"},
        {"platform", OMType::String, "linux"},
        {"pid", OMType::Int, std::to_string(::getpid())},
        {"remoteCoordinatorURL", OMType::String, "qvl:///other"},
        {"scriptFilePath", OMType::String, "/abs/s.qvs"},
        {"sessionDataFolderPath", OMType::String, data + "net.quorvalen/SessionData/"},
        {"sessionDataPath", OMType::String, data + "net.quorvalen/SessionData/worker.json"},
        {"version", OMType::String, "0.0.7"},
        {"isMac", OMType::Bool, "false"},
        {"isLinux", OMType::Bool, "true"},
        {"isWindows", OMType::Bool, "false"},
    };
    ASSERT_TRUE(parse({"-n", "worker", "-o", "1500", "-r", "qvl:///other", "-f", "/abs/s.qvs"}));
    const OMNodePtr info = InternalCoordinator::buildSysInfo();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->getType(), OMType::Map);
    const OMAccessor accessor(info);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const OMNodePtr entry = accessor.getOMNode(c.key);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->getType(), c.type);
        const std::string key = c.key;
        if (key == "buildDate" || key == "buildTime") {
            EXPECT_TRUE(std::regex_match(valueText(entry), std::regex(c.value))) << valueText(entry);
        } else {
            EXPECT_EQ(valueText(entry), c.value);
        }
    }
    // Those and the configuration node, nothing else (the console's echo mode comes with the console).
    EXPECT_EQ(accessor.getOMNode("ini")->getType(), OMType::Map);
    EXPECT_EQ(accessor.getMapKeys().size(), std::size(cases) + 1);
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

TEST_F(InternalCoordinatorSysInfoTest, ConfigurationNode) {
    // An empty stack: only "unresolved", an empty Array.
    EXPECT_EQ(text(InternalCoordinator::createIniNode()), "{\"unresolved\":[]}");

    const auto system = Ini::factory("[config]\nlist = \"a\", \"b\"\none = ${X}\nnone =\n[shared]\nold = 1\n"
                                     "[placeholders]\nX = x\n");
    const auto commandLine = Ini::factory("[shared]\nnew = 2\n[unresolved]\nhidden = 1\n");
    InternalCoordinator::stackConfigFile(system);
    InternalCoordinator::stackConfigFile(commandLine);
    const OMAccessor node(InternalCoordinator::createIniNode());
    // Resolved values: a String, an Array of several, an empty String for none; a later file's section
    // replaces the earlier one whole.
    EXPECT_EQ(node.stringify("config"), "{\"list\":[\"a\", \"b\"], \"none\":\"\", \"one\":\"x\"}");
    EXPECT_EQ(node.stringify("shared"), "{\"new\":\"2\"}");
    EXPECT_EQ(node.stringify("placeholders"), "{\"X\":\"x\"}");
    // "unresolved" holds each file's raw value texts and hides a section of that name.
    EXPECT_EQ(node.stringify("unresolved"),
              "[{\"config\":{\"list\":\"\\\"a\\\",\\\"b\\\"\", \"none\":\"\", \"one\":\"\\\"${X}\\\"\"}, "
              "\"placeholders\":{\"X\":\"\\\"x\\\"\"}, \"shared\":{\"old\":\"\\\"1\\\"\"}}, "
              "{\"shared\":{\"new\":\"\\\"2\\\"\"}, \"unresolved\":{\"hidden\":\"\\\"1\\\"\"}}]");
}

TEST_F(InternalCoordinatorSysInfoTest, BuiltIn) {
    struct Case {
        const char* script;
        std::string value;
    };
    const Case cases[] = {
        {"sysInfo('version')", "\"0.0.7\""},
        {"sysInfo('platform')", "\"linux\""},
        {"sysInfo('isLinux')", "true"},
        {"typeof(sysInfo())", "\"object\""},
        {"sysInfo().pathSeparator", "\"/\""},
        {"sysInfo('ini').unresolved", "[]"},
        // A key, not a path; a key that is no String looks up the empty key.
        {"sysInfo('a/b')", "<none>"},
        {"sysInfo('ini/unresolved')", "<none>"},
        {"sysInfo(5)", "<none>"},
        {"sysInfo('missing')", "<none>"},
        // Every call gives a new Map: changing one changes no setting and no later answer.
        {"a = sysInfo(); a.version = 'changed'; a.version + ' ' + sysInfo('version')", "\"changed 0.0.7\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(text(run(c.script)), c.value);
    }
    EXPECT_TRUE(logLines().empty()) << logLines().front();

    // Two nodes, equal text.
    const OMNodePtr first = InternalCoordinator::buildSysInfo();
    const OMNodePtr second = InternalCoordinator::buildSysInfo();
    EXPECT_NE(first, second);
    EXPECT_EQ(text(first), text(second));
}

TEST_F(InternalCoordinatorSysInfoTest, SessionDataFile) {
    namespace fs = std::filesystem;
    const std::string path = InternalCoordinator::getSessionDataPath();
    EXPECT_EQ(path, tempDir() + "data/net.quorvalen/SessionData/net.quorvalen.coordinator.main.json");
    // Only with the setting on.
    EXPECT_FALSE(InternalCoordinator::updateSessionData());
    EXPECT_FALSE(Dirs::exists(path));

    InternalCoordinator::setUpdateSessionData(true);
    ASSERT_TRUE(InternalCoordinator::updateSessionData());
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(Dirs::readFile(path), OMAccessor(InternalCoordinator::buildSysInfo()).stringify());
    // Nothing else is left in the folder.
    EXPECT_EQ(Dirs::scanDir(InternalCoordinator::getSessionDataFolderPath()),
              std::vector<std::string>{"net.quorvalen.coordinator.main.json"});
    // An existing file is left alone.
    EXPECT_FALSE(InternalCoordinator::updateSessionData());

    EXPECT_TRUE(InternalCoordinator::destroySessionData());
    EXPECT_FALSE(Dirs::exists(path));
    EXPECT_TRUE(InternalCoordinator::destroySessionData());
    // Removed, it is written again with what holds now.
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('p', {"now"}));
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('w', {"3"}));
    EXPECT_TRUE(InternalCoordinator::updateSessionData());
    EXPECT_NE(Dirs::readFile(path).find("\"delayQuitMicroseconds\":3000"), std::string::npos);

    // The path is fixed at its first use: a later name does not move it.
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('n', {"renamed"}));
    EXPECT_EQ(InternalCoordinator::getSessionDataPath(), path);
    EXPECT_TRUE(logLines().empty()) << logLines().front();
}

TEST_F(InternalCoordinatorSysInfoTest, SessionDataThatCannotBeWritten) {
    if (runsAsRoot()) GTEST_SKIP() << "file modes do not stop the super-user";
    namespace fs = std::filesystem;
    InternalCoordinator::setUpdateSessionData(true);
    const std::string folder = InternalCoordinator::getSessionDataFolderPath();
    const std::string path = InternalCoordinator::getSessionDataPath();
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(InternalCoordinator::updateSessionData());
    EXPECT_FALSE(InternalCoordinator::updateSessionData());
    fs::permissions(folder, fs::perms::owner_all);
    // Reported once while the failure lasts.
    EXPECT_EQ(loggedCount("cannot write session data: " + path), 1u);
    EXPECT_TRUE(Dirs::scanDir(folder).empty());

    // Once a write succeeded, a new failure is reported again.
    EXPECT_TRUE(InternalCoordinator::updateSessionData());
    EXPECT_TRUE(InternalCoordinator::destroySessionData());
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(InternalCoordinator::updateSessionData());
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(loggedCount("cannot write session data: " + path), 2u);
}

} // namespace
} // namespace QvlCoordinatorTesting
