// Settings at their extremes through the real program: keys in microseconds at the largest and smallest 64-bit
// values and beyond, -o and -w at the largest number of milliseconds that fits in microseconds and beyond, in a
// main server and a client that sends it a script. A value beyond the bound of such a setting is taken as the
// bound, with one warning that names it; the run goes on, and no arithmetic done on the value overflows (the
// sanitizer build stops a process at the first overflow, which fails its status). One exchange a case, each
// process with the fixture's private folders.
#include <signal.h>

#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestDeadline.h"
#include "QvlTestFixture.h"

namespace ExtremeSettingsTests {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

struct ExtremeCase {
    const char* name;
    // A line of the system configuration's [config] section, or "".
    const char* setting;
    std::vector<std::string> clientOptions;
    // The warnings every process that reads the setting gives (the client's alone for its options).
    std::vector<std::string> warnings;
};

class ExtremeSettingTest : public QvlTesting::Fixture, public ::testing::WithParamInterface<ExtremeCase> {
protected:
    // Standard error without the machine's warnings: each expected warning once, and no other line.
    void expectWarnings(const std::string& path, const std::vector<std::string>& warnings) const {
        const std::string err = QvlTesting::withoutMachineWarnings(fileText(path));
        EXPECT_EQ(QvlTesting::countOf(err, "\n"), warnings.size()) << path << ":\n" << err;
        for (const std::string& warning : warnings) {
            EXPECT_EQ(QvlTesting::countOf(err, warning), 1u) << path << ":\n" << err;
        }
    }
};

TEST_P(ExtremeSettingTest, TakenWithinItsBoundAndTheRunGoesOn) {
    const ExtremeCase& c = GetParam();
    QvlTesting::writeCoordinatorConfig(std::string(c.setting) + "\n");
    ChildProcess main;
    ASSERT_TRUE(QvlTesting::startPublishedServer(main, QVL_PROGRAM, "main", tempDir()));

    ChildProcess client;
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "client.out";
    options.stderrPath = tempDir() + "client.err";
    std::vector<std::string> arguments{"-N", "client", "-r", "qvl:///net.quorvalen.coordinator.main/default", "-f",
                                       writeFile("ask.qvs", "stdOut('main ' + 6 * 7 + '\\n')\n")};
    arguments.insert(arguments.end(), c.clientOptions.begin(), c.clientOptions.end());
    ASSERT_TRUE(client.spawn(QVL_PROGRAM, arguments, options));
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << fileText(options.stderrPath);
    EXPECT_EQ(fileText(options.stdoutPath), "main 42\n");

    ASSERT_TRUE(main.running()) << fileText(tempDir() + "main.err");
    main.signal(SIGTERM);
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 128 + SIGTERM) << fileText(tempDir() + "main.err");

    expectWarnings(options.stderrPath, c.warnings);
    expectWarnings(tempDir() + "main.err", c.clientOptions.empty() ? c.warnings : std::vector<std::string>{});
}

std::string takenAs(const std::string& key, const std::string& bound, const std::string& value) {
    return key + " beyond 1000000000000000 taken as " + bound + ": " + value;
}
const std::string kLargest = "9223372036854775807";
const std::string kSmallest = "-9223372036854775808";
const std::string kBound = "1000000000000000";

// The idle sleep is a multiple of eventLoopSleepMicroseconds, a stalled writer's time and the pause before a pipe
// is opened again are compared and added in nanoseconds, the look for a requester spans several scan intervals.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeSettingTest,
    ::testing::Values(
        ExtremeCase{"idleSleepLargest", "eventLoopSleepMicroseconds = 9223372036854775807", {},
                    {takenAs("eventLoopSleepMicroseconds", kBound, kLargest)}},
        ExtremeCase{"idleSleepHuge", "eventLoopSleepMicroseconds = 1000000000000000000", {},
                    {takenAs("eventLoopSleepMicroseconds", kBound, "1000000000000000000")}},
        ExtremeCase{"idleSleepAtTheBound", "eventLoopSleepMicroseconds = 1000000000000000", {}, {}},
        ExtremeCase{"stalledWriterLargest", "pipeStallTimeoutMicroseconds = 9223372036854775807", {},
                    {takenAs("pipeStallTimeoutMicroseconds", kBound, kLargest)}},
        ExtremeCase{"pipePauseLargest", "sleepWaitForPipeMicroseconds = 9223372036854775807", {},
                    {takenAs("sleepWaitForPipeMicroseconds", kBound, kLargest)}},
        ExtremeCase{"scanSmallest", "scanActiveSiblingsIntervalMicroseconds = -9223372036854775808", {},
                    {takenAs("scanActiveSiblingsIntervalMicroseconds", "-" + kBound, kSmallest)}},
        ExtremeCase{"sliceLargest", "internalCoordinatorTimesliceMicroseconds = 9223372036854775807", {},
                    {takenAs("internalCoordinatorTimesliceMicroseconds", kBound, kLargest)}},
        ExtremeCase{"defaultTimeoutSmallest", "defaultTimeoutMicroseconds = -9223372036854775808", {},
                    {takenAs("defaultTimeoutMicroseconds", "-" + kBound, kSmallest)}},
        ExtremeCase{"reappearLargest", "maxWaitPipeReappearMicroseconds = 99999999999999999999", {},
                    {takenAs("maxWaitPipeReappearMicroseconds", kBound, kLargest)}},
        ExtremeCase{"optionsLargest", "", {"-o", "9223372036854775", "-w", "9223372036854775"},
                    {takenAs("-o", kBound, "9223372036854775000"), takenAs("-w", kBound, "9223372036854775000")}},
        // Milliseconds whose microseconds pass the 64-bit numbers, and digits past them, are taken as the bound
        // too: the microseconds saturate at the largest number, as a key's digits do.
        ExtremeCase{"optionsPastTheLargestMicroseconds", "", {"-o", "9223372036854776", "-w", "9223372036854776"},
                    {takenAs("-o", kBound, kLargest), takenAs("-w", kBound, kLargest)}},
        ExtremeCase{"optionsAtTheLargestNumber", "", {"-o", kLargest, "-w", kLargest},
                    {takenAs("-o", kBound, kLargest), takenAs("-w", kBound, kLargest)}},
        ExtremeCase{"optionsPastTheNumbers", "", {"-o", "99999999999999999999", "-w", "99999999999999999999"},
                    {takenAs("-o", kBound, kLargest), takenAs("-w", kBound, kLargest)}}),
    [](const ::testing::TestParamInfo<ExtremeCase>& info) { return std::string(info.param.name); });

} // namespace ExtremeSettingsTests
