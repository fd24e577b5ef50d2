// Test fixture shared by the unit tests.
#include "QvlTestFixture.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlRuntime/QvlRuntimeContext.h"

namespace QvlTesting {

namespace {
std::vector<std::function<void()>>& resetHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
std::vector<std::string>& capturedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void captureLine(const std::string& line) { capturedLines().push_back(line); }

const char* const kIsolatedVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "TZ",
                                          "QUORVALEN_CONFIG_NODE_NAME"};
} // namespace

bool addResetHook(std::function<void()> hook) {
    resetHooks().push_back(std::move(hook));
    return true;
}

void Fixture::SetUp() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "qvltest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fTempDir = pattern + "/";

    for (const char* name : kIsolatedVariables) {
        if (const char* v = std::getenv(name)) fSavedEnv.emplace_back(name, v);
        else fUnsetEnv.emplace_back(name);
    }
    fs::create_directories(fTempDir + "home");
    fs::create_directories(fTempDir + "data");
    fs::create_directories(fTempDir + "tmp");
    fs::create_directories(fTempDir + "run");
    fs::permissions(fTempDir + "run", fs::perms::owner_all);
    ::setenv("HOME", (fTempDir + "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (fTempDir + "data").c_str(), 1);
    ::setenv("TMPDIR", (fTempDir + "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (fTempDir + "run").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::unsetenv("QUORVALEN_CONFIG_NODE_NAME");
    ::tzset();

    // A runner started under nohup, or as a background job of a shell without job control, leaves SIGHUP or
    // SIGINT ignored, and an ignored signal stays ignored in the program and the children a test starts: the tests
    // count on the default actions.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, SIG_DFL);
    Qvl::InternalCoordinator::resetStaticStateForTests();
    Qvl::PeerFaultLog::resetForTests();
    for (auto& hook : resetHooks()) hook();
    // The second way of the script tests in CI: the same tests over the tree walker alone.
    if (const char* treeWalker = std::getenv("QVL_TEST_TREE_WALKER"); treeWalker && *treeWalker == '1') {
        Qvl::RuntimeContext::settings().compiledForm = false;
    }

    auto logger = Qvl::Logger::getLogger();
    logger->clearLogListenersForTests();
    logger->addLogListener(&captureLine);
    logger->setLogLevel(2);
    logger->setIsLogIPC(false);
    logger->setIsLogScriptError(false);
    logger->setIsLogTiming(false);
    logger->setTimingLogFile("");
    // Lines still reach the listener; the file keeps the test output readable.
    logger->setLogFile(fTempDir + "test.log");
    capturedLines().clear();
}

void Fixture::TearDown() {
    auto logger = Qvl::Logger::getLogger();
    logger->clearLogListenersForTests();
    logger->setLogFile("");
    logger->setLogLevel(0);
    for (auto& hook : resetHooks()) hook();
    Qvl::InternalCoordinator::resetStaticStateForTests();
    Qvl::PeerFaultLog::resetForTests();
    for (const auto& [name, value] : fSavedEnv) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : fUnsetEnv) ::unsetenv(name.c_str());
    fSavedEnv.clear();
    fUnsetEnv.clear();
    ::tzset();
    std::error_code ec;
    std::filesystem::remove_all(fTempDir, ec);
}

const std::vector<std::string>& Fixture::logLines() { return capturedLines(); }
void Fixture::clearLogLines() { capturedLines().clear(); }

bool Fixture::logged(const std::string& text) { return loggedCount(text) > 0; }

size_t Fixture::loggedCount(const std::string& text) {
    size_t n = 0;
    for (const auto& line : capturedLines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

std::string Fixture::writeFile(const std::string& relativePath, const std::string& content) const {
    const std::string path = fTempDir + relativePath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

} // namespace QvlTesting
