// Containers that hold themselves, compared through the real program as a script file and statement by statement
// with -I: each comparison gives its value, and nothing is logged as a fault of the program.
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace {

using QvlTesting::ChildProcess;

class ContainerComparisonsTest : public QvlTesting::Fixture {
protected:
    struct Run {
        bool ended = false;
        int exitStatus = -1;
        std::string printed;  // standard output
        std::string errors;   // standard error
    };
    // qvl with the script as a file (no `road`), or read on the road (`-I`) from its standard input.
    Run runScript(const std::string& scriptPath, const std::vector<std::string>& road) {
        ChildProcess child;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "run.out";
        options.stderrPath = tempDir() + "run.err";
        Run run;
        if (QvlTesting::spawnWithScript(child, QVL_PROGRAM, {"-w", "0"}, scriptPath, road, options)) {
            run.ended = child.waitFor(QvlTesting::kHangDeadline);
            run.exitStatus = child.exitStatus();
        }
        run.printed = QvlTesting::fileText(options.stdoutPath);
        run.errors = QvlTesting::fileText(options.stderrPath);
        return run;
    }
};

TEST_F(ContainerComparisonsTest, AScriptFileComparesContainersThatHoldThemselves) {
    const std::string path = writeFile("cycles.qvs",
                                       "o = {x: 1}\n"
                                       "o.self = o\n"
                                       "a = [1]\n"
                                       "a.push(a)\n"
                                       "b = [1]\n"
                                       "b.push(b)\n"
                                       "stdOut((o == o) + ' ' + (o != o) + ' ' + (a == b) + ' ' + (a != b) + '\\n')\n"
                                       "if (o == o) { stdOut('then\\n') } else { stdOut('else\\n') }\n"
                                       "stdOut((o == a) + ' ' + (o.self.self == o) + ' ' + (a === b) + ' ' + (o <= o) + "
                                       "'\\n')\n"
                                       // The cycles are broken, so that the containers go (a cycle left is the
                                       // known leak).
                                       "o.self = 0\n"
                                       "a.pop()\n"
                                       "b.pop()\n");
    const Run run = runScript(path, {});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.printed, "true false true false\nthen\nfalse true false undefined\n");
    EXPECT_EQ(run.errors.find("ERROR"), std::string::npos) << run.errors;
}

TEST_F(ContainerComparisonsTest, StatementByStatementEachComparisonPrintsItsValue) {
    const std::string path = writeFile("cycles.qvs",
                                       "setUp = (o = {x: 1}, o.self = o, a = [1], a.push(a), b = [1], b.push(b), 0)\n"
                                       "o == o\n"
                                       "o != o\n"
                                       "a == b\n"
                                       "a != b\n"
                                       "o == a\n"
                                       "o.self.self == o\n"
                                       "a === b\n"
                                       "[1] < [2]\n"
                                       "o <= o\n"
                                       "a > b\n"
                                       "tearDown = (o.self = 0, a.pop(), b.pop(), 0)\n");
    const Run run = runScript(path, {"-I"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.printed, "0\ntrue\nfalse\ntrue\nfalse\nfalse\ntrue\nfalse\nundefined\nundefined\nundefined\n0\n");
    EXPECT_EQ(run.errors.find("ERROR"), std::string::npos) << run.errors;
}

} // namespace
