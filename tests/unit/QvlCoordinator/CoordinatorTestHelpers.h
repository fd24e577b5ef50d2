// Helpers for the coordinator tests: running the command-line parse from a list of arguments, writing
// configuration files that the coordinator accepts as safe, and reading file modes.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlDirs.h"

namespace QvlCoordinatorTesting {

using Qvl::InternalCoordinator;

// The special folders are read from the environment each test sets up.
[[maybe_unused]] inline const bool kDirsReset = QvlTesting::addResetHook(&Qvl::Dirs::resetCacheForTests);
// The configuration switches the script error log.
[[maybe_unused]] inline const bool kScriptErrorLogReset = QvlTesting::addResetHook([] {
    Qvl::OMNode::setLogScriptError(false);
    Qvl::OMNode::setScriptErrorLogFile("");
});

class CoordinatorTest : public QvlTesting::Fixture {
protected:
    // Parses "qvl" followed by the arguments.
    static bool parse(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv{"qvl"};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return InternalCoordinator::parseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    }

    // Writes a configuration file below the test folder, readable and writable by its owner only, so that
    // the coordinator reads it whatever the umask.
    std::string writeConfig(const std::string& relativePath, const std::string& text) const {
        const std::string path = writeFile(relativePath, text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return path;
    }
    // Writes the system configuration file into its (private) folder.
    static std::string writeSystemConfig(const std::string& text) {
        const std::string path = InternalCoordinator::getSysConfigIniPath();
        {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // The permission bits of the path, -1 when it cannot be examined.
    static int modeOf(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
    // File modes do not stop the super-user, so tests that need a refused write cannot run as root.
    static bool runsAsRoot() { return ::geteuid() == 0; }

    // Starts a case of a table afresh: settings, stack and caches back to their start, no log lines.
    void startCase(int logLevel = 2) {
        InternalCoordinator::resetStaticStateForTests();
        Qvl::Dirs::resetCacheForTests();
        std::error_code ignored;
        std::filesystem::remove(InternalCoordinator::getSysConfigIniPath(), ignored);
        Qvl::Logger::setLogLevel(logLevel);
        Qvl::Logger::setIsLogIPC(false);
        Qvl::Logger::setIsLogScriptError(false);
        Qvl::Logger::setIsLogTiming(false);
        Qvl::Logger::setTimingLogFile("");
        clearLogLines();
    }
};

} // namespace QvlCoordinatorTesting
