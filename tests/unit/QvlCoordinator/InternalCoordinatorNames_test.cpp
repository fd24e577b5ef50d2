// Host names and their addresses, which of them denote this machine, the main coordinator, the coordinator
// names that can be addressed and become file names, and the private data folders.
#include <filesystem>
#include <string>
#include <vector>

#include "CoordinatorTestHelpers.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPlatform/QvlPlatformEnv.h"

namespace QvlCoordinatorTesting {
namespace {

using Qvl::Dirs;

class InternalCoordinatorNamesTest : public CoordinatorTest {};

// Registrations in order, each followed by what it must have changed.
TEST_F(InternalCoordinatorNamesTest, HostRegistry) {
    Qvl::Logger::setLogLevel(3);
    struct Case {
        const char* host;
        const char* address;
        bool registered;
        std::vector<std::string> notes;  // exactly these notes
        const char* localName;           // must be local afterwards (when set)
        const char* expectedAddress;     // getHostAddress(host) afterwards
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true,
         {"register as localHostName: 127.0.0.1", "register 127.0.0.1 -> 127.0.0.1"}, "127.0.0.1", "127.0.0.1"},
        {"::1", "127.0.0.1", true, {"register as localHostName: ::1", "register ::1 -> 127.0.0.1"}, "::1", "127.0.0.1"},
        {"localhost", "127.0.0.1", true, {"register as localHostName: localhost", "register localhost -> 127.0.0.1"},
         "LocalHost", "127.0.0.1"},
        // The same pair again changes nothing and says nothing.
        {"localhost", "127.0.0.1", true, {}, "LOCALHOST", "127.0.0.1"},
        {"MyBox", "127.0.0.1", true, {"register as localHostName: mybox", "register MyBox -> 127.0.0.1"}, "mybox",
         "127.0.0.1"},
        // An address that is a registered host stands for that host's loopback address.
        {"alias", "mybox", true, {"register as localHostName: alias", "register alias -> mybox"}, "alias",
         "127.0.0.1"},
        {"far", "10.0.0.5", true, {"register far -> 10.0.0.5"}, nullptr, "10.0.0.5"},
        {"farther", "FAR", true, {"register farther -> FAR"}, nullptr, "10.0.0.5"},
        {"far", "10.0.0.6", true, {"register far -> 10.0.0.6"}, nullptr, "10.0.0.5"},
        // A local host may have a second address, which then denotes this machine too.
        {"mybox", "192.168.1.9", true,
         {"register as localHostName: 192.168.1.9", "register mybox -> 192.168.1.9"}, "192.168.1.9", "127.0.0.1"},
        {"empty", "", false, {"SANITY_CHECK failed: '! ipAddress.empty()' evaluates to false"}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " -> " + c.address);
        clearLogLines();
        EXPECT_EQ(InternalCoordinator::registerHostName(c.host, c.address), c.registered);
        EXPECT_EQ(logLines().size(), c.notes.size());
        for (const std::string& note : c.notes) EXPECT_EQ(loggedCount(note), 1u) << note;
        if (c.localName != nullptr) {
            EXPECT_TRUE(InternalCoordinator::isLocalHost(c.localName));
        }
        if (c.registered) {
            EXPECT_EQ(InternalCoordinator::getHostAddress(c.host), c.expectedAddress);
        }
    }
    for (const char* remote : {"far", "farther", "10.0.0.5", "empty", "unknown"}) {
        EXPECT_FALSE(InternalCoordinator::isLocalHost(remote)) << remote;
    }
    clearLogLines();
    EXPECT_EQ(InternalCoordinator::getHostAddress("unknown"), "");
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(InternalCoordinator::getHostAddress(""), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! hostName.empty()' evaluates to false"));
    EXPECT_TRUE(InternalCoordinator::registerLocalHostName("Other"));
    EXPECT_TRUE(InternalCoordinator::isLocalHost("other"));
}

TEST_F(InternalCoordinatorNamesTest, MainCoordinatorAnswerIsKept) {
    EXPECT_TRUE(InternalCoordinator::isMainCoordinator());
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('n', {"other"}));
    EXPECT_TRUE(InternalCoordinator::isMainCoordinator());

    startCase();
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('n', {"net.quorvalen.coordinator.Main"}));
    EXPECT_FALSE(InternalCoordinator::isMainCoordinator());
}

// A coordinator name is addressed in URLs and by the other coordinators (a sibling by its proxy file's name) and
// becomes a file name: an identifier name that does not begin with '.'. A short name stands after the prefix.
TEST_F(InternalCoordinatorNamesTest, CoordinatorNamesAreAddressableFileNames) {
    const std::string nul("a\0b", 3);
    struct Case {
        std::string name;
        bool valid;
        bool validShort;
    };
    const Case cases[] = {
        {"a", true, true},
        {"net.quorvalen.coordinator.main", true, true},
        {"$a_b.C9", true, true},
        {"a..b.", true, true},
        {"1abc", false, true},
        {"d1_1", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"...", false, false},
        {".x", false, false},
        {"a b", false, false},
        {"a/b", false, false},
        {"/", false, false},
        {"d1-1", false, false},
        {"caf\xc3\xa9", false, false},
        {nul, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InternalCoordinator::isValidCoordinatorName(c.name), c.valid);
        EXPECT_EQ(InternalCoordinator::isValidCoordinatorShortName(c.name), c.validShort);
        // The coordinators that find each other in the pipe folder go by the same rule.
        if (!c.name.empty()) {
            EXPECT_EQ(Qvl::SiblingCoordinator::isValidSiblingName(c.name), c.valid);
        }
    }
    EXPECT_EQ(InternalCoordinator::fullCoordinatorName("b"), "net.quorvalen.coordinator.b");
    EXPECT_EQ(InternalCoordinator::fullCoordinatorName("net.quorvalen.coordinator.x"), "net.quorvalen.coordinator.x");
    EXPECT_FALSE(InternalCoordinator::checkCoordinatorName(nul));
    EXPECT_EQ(loggedCount("invalid coordinator name: a\\x00b (A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, "
                          "'_' or '$')"),
              1u);
    EXPECT_FALSE(InternalCoordinator::checkCoordinatorName(".x", true));
    EXPECT_EQ(loggedCount("invalid coordinator name: .x (A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.')"), 1u);
}

// The data folders are private; the user data folder of a fresh account is made on the way.
TEST_F(InternalCoordinatorNamesTest, DataFoldersAreMadePrivate) {
    const std::string userData = tempDir() + "fresh/share/";
    Qvl::Platform::setEnv("XDG_DATA_HOME", userData);
    const std::string base = userData + "net.quorvalen/";
    struct Case {
        const std::string& (*get)();
        std::string path;
    };
    const Case cases[] = {
        {&InternalCoordinator::getPipeFolderPath, base + "NamedPipes/"},
        {&InternalCoordinator::getSessionDataFolderPath, base + "SessionData/"},
        {&InternalCoordinator::getSysConfigFolderPath, base + "SysConfig/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.get(), c.path);
        EXPECT_EQ(modeOf(c.path), 0700) << c.path;
    }
    EXPECT_EQ(InternalCoordinator::getSysConfigIniPath(), base + "SysConfig/config.ini");
    for (const std::string& made : {userData, tempDir() + "fresh/", base}) EXPECT_EQ(modeOf(made), 0700) << made;
    EXPECT_TRUE(logLines().empty()) << logLines().front();

    // Formed once: a folder removed later is not made again.
    std::filesystem::remove_all(base + "NamedPipes");
    EXPECT_EQ(InternalCoordinator::getPipeFolderPath(), base + "NamedPipes/");
    EXPECT_FALSE(Dirs::exists(base + "NamedPipes/"));
}

TEST_F(InternalCoordinatorNamesTest, FolderThatCannotBeMadeIsReportedOnce) {
    if (runsAsRoot()) GTEST_SKIP() << "file modes do not stop the super-user";
    namespace fs = std::filesystem;
    const std::string userData = tempDir() + "data/";
    fs::permissions(userData, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string expected = userData + "net.quorvalen/NamedPipes/";
    EXPECT_EQ(InternalCoordinator::getPipeFolderPath(), expected);
    EXPECT_EQ(InternalCoordinator::getPipeFolderPath(), expected);
    fs::permissions(userData, fs::perms::owner_all);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'Dirs::mkDir(fPipeFolderPath, DirRecurse::RECURSE)' evaluates to false"),
              1u);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'Dirs::dirExists(fPipeFolderPath)' evaluates to false"), 1u);
    EXPECT_EQ(logLines().size(), 2u);
}

} // namespace
} // namespace QvlCoordinatorTesting
