// Coordinators that wait sleep: idle servers block in their wait until a readiness or something falls due, and a
// client waiting for a slow remote script uses next to no processor time, yet each answers at once. Real
// processes with the fixture's private folders; wake-ups are the voluntary context switches the kernel counts,
// processor time the clock ticks of /proc/<pid>/stat.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace IdleCoordinatorTests {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

const std::string kMain = "net.quorvalen.coordinator.main";
const std::string kB = "net.quorvalen.coordinator.b";
const std::string kUrlB = "qvl:///" + kB + "/default";

using QvlTesting::fileText;
using QvlTesting::processorTicks;

class IdleCoordinatorTest : public QvlTesting::Fixture {
protected:
    std::string dataFolder() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/"; }
    std::string proxyFile(const std::string& name) const { return dataFolder() + "NamedPipes/" + name; }

    void SetUp() override {
        QvlTesting::Fixture::SetUp();
        const std::string quiet = std::to_string(QvlTesting::kHangDeadlineMicroseconds / 2);
        std::filesystem::create_directories(dataFolder() + "SysConfig");
        std::ofstream(dataFolder() + "SysConfig/config.ini")
            << "[config]\ndelayQuitMicroseconds = " << quiet << "\nremoteTimeoutMicroseconds = " << quiet << "\n";
    }
    bool start(ChildProcess& child, const std::vector<std::string>& arguments, const std::string& tag) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + tag + ".out";
        options.stderrPath = tempDir() + tag + ".err";
        return child.spawn(QVL_PROGRAM, arguments, options);
    }
    // Starts the server without waiting for it; serverUp waits until it listens.
    bool startServer(ChildProcess& server, const std::string& shortName) {
        std::vector<std::string> arguments;
        if (!shortName.empty()) arguments = {"-N", shortName};
        arguments.push_back("-s");
        return start(server, arguments, shortName.empty() ? "main" : shortName);
    }
    bool serverUp(const std::string& shortName) {
        const std::string name = shortName.empty() ? kMain : "net.quorvalen.coordinator." + shortName;
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(proxyFile(name)); });
    }
    // A client sends the script to b and prints its output; true when it answered "b 42".
    bool askB(const std::string& tag) {
        ChildProcess client;
        const std::string script = writeFile(tag + ".qvs", "stdOut('b ' + 6 * 7 + '\\n')\n1\n");
        if (!start(client, {"-N", tag, "-r", kUrlB, "-f", script}, tag)) return false;
        if (!client.waitFor(kHangDeadline)) return false;
        EXPECT_EQ(client.exitStatus(), 0) << fileText(tempDir() + tag + ".err");
        return fileText(tempDir() + tag + ".out") == "b 42\n";
    }
};

// Main and b after an exchange, each with the other registered as a sibling: over the window neither wakes more
// than about once a second (an idle loop that polled at its sleep interval woke 20 to 200 times a second). A
// coordinator that cannot watch the pipe folder (it says so) looks for its files once a scan interval instead, and
// is allowed those wake-ups too. That a request still wakes a sleeping coordinator at once, the client test below
// shows.
TEST_F(IdleCoordinatorTest, IdleServersSleepUntilSomethingIsDue) {
    ChildProcess main, b;
    ASSERT_TRUE(startServer(main, ""));
    ASSERT_TRUE(startServer(b, "b"));
    ASSERT_TRUE(serverUp(""));
    ASSERT_TRUE(serverUp("b"));
    ASSERT_TRUE(askB("first"));
    // The window is what is measured, not a wait for an event.
    constexpr std::chrono::milliseconds window(1000);
    const long long allowed = 6;
    const long long mainBefore = QvlTesting::voluntarySwitches(main.pid());
    const long long bBefore = QvlTesting::voluntarySwitches(b.pid());
    ASSERT_GE(mainBefore, 0);
    ASSERT_GE(bBefore, 0);
    std::this_thread::sleep_for(window);
    const long long mainWoke = QvlTesting::voluntarySwitches(main.pid()) - mainBefore;
    const long long bWoke = QvlTesting::voluntarySwitches(b.pid()) - bBefore;
    const auto allowedTo = [&](const std::string& tag) {
        const bool unwatched = QvlTesting::toldOfTheMachine(fileText(tempDir() + tag + ".err"));
        return allowed + (unwatched ? QvlTesting::unwatchedScans(window) : 0);
    };
    EXPECT_LE(mainWoke, allowedTo("main")) << "main woke " << mainWoke << " times";
    EXPECT_LE(bWoke, allowedTo("b")) << "b woke " << bWoke << " times";
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

// A client waits for a remote script on main that answers once the test has measured the client: while it waits,
// it uses next to no processor time (one that polled used all of it), and the answer arrives and ends it.
TEST_F(IdleCoordinatorTest, ClientWaitingForAnAnswerSleeps) {
    ChildProcess main, client;
    ASSERT_TRUE(startServer(main, ""));
    ASSERT_TRUE(serverUp(""));
    const std::string remote =
        "stdOut('started\\\\n'); while (!fileExists('" + tempDir() + "measured')) { yield(10) }; 7";
    const std::string script = writeFile("slow.qvs", "r = eval(\"" + remote + "\", 'qvl:///" + kMain + "/default', " +
                                                         std::to_string(QvlTesting::kHangDeadlineMicroseconds / 1000) +
                                                         ")\nstdOut('r=' + r + '\\n')\n");
    ASSERT_TRUE(start(client, {"-N", "client", "-f", script}, "client"));
    // The remote script's first line has come back: the request is out and the client waits for the rest.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return fileText(tempDir() + "client.out") == "started\n"; }))
        << fileText(tempDir() + "client.err");
    const long long before = processorTicks(client.pid());
    ASSERT_GE(before, 0);
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const long long used = processorTicks(client.pid()) - before;
    // At most a quarter of the window, where a polling client used the whole of it. (At rest it uses well under 1 %:
    // a short wake-up a second; a loaded machine, and the sanitizers, make each of them cost many times more,
    // and the ticks are counted in whole clock ticks.)
    EXPECT_LE(used * 4 * 10, ticksPerSecond * 8) << used << " ticks, " << ticksPerSecond << " a second";
    writeFile("measured", "measured");
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << fileText(tempDir() + "client.err");
    EXPECT_EQ(fileText(tempDir() + "client.out"), "started\nr=7\n");
}

} // namespace IdleCoordinatorTests
