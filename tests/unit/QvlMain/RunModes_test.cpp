// The entry's choices before and after start-up: which mode loop runs, and when -v only prints the version.
#include <string>
#include <vector>

#include "QvlMain/QvlRunModes.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::RunMode;

class RunModesTest : public QvlTesting::Fixture {};

TEST_F(RunModesTest, ModeChoice) {
    struct Case {
        bool readStdIn;
        bool isInteractive;
        bool isServer;
        const char* name;
        RunMode mode;
    };
    const char* const main = "net.quorvalen.coordinator.main";
    const char* const reflector = "net.quorvalen.coordinator.reflector";
    const Case cases[] = {
        {false, false, false, main, RunMode::SHORT},
        {true, true, false, main, RunMode::STD_IN},  // -f - and -I win over -i
        {false, true, true, main, RunMode::CONSOLE},
        {false, false, true, main, RunMode::SERVER},
        {false, false, false, reflector, RunMode::SERVER},
        {false, true, false, reflector, RunMode::CONSOLE},
        {true, false, false, reflector, RunMode::STD_IN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::chooseRunMode(c.readStdIn, c.isInteractive, c.isServer, c.name), c.mode)
            << c.readStdIn << c.isInteractive << c.isServer << " " << c.name;
    }
}

TEST_F(RunModesTest, VersionOnly) {
    struct Case {
        std::vector<std::string> arguments;
        bool versionOnly;
    };
    const Case cases[] = {
        {{"-v"}, true},
        {{"-v", "-n", "x", "-w", "5", "-e", "0", "-d"}, true},
        {{"-vx"}, true},
        {{}, false},
        {{"-v", "-s"}, false},
        {{"-v", "-i"}, false},
        {{"-v", "-I"}, false},
        {{"-v", "-t", "n"}, false},
        {{"-v", "-f", "-"}, false},
        {{"-v", "-F", "start.qvs"}, false},
        {{"-v", "-r", "qvl:///x"}, false},
        {{"-v", "script.qvs"}, false},
        // An option's value is taken whatever it looks like.
        {{"-p", "-v"}, false},
        {{"-p", "-s", "-v"}, true},
        {{"-v", "-n", "-s"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::isVersionOnlyRun(c.arguments), c.versionOnly) << testing::PrintToString(c.arguments);
    }
}

} // namespace
