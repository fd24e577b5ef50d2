// Statements that give no value, through the real program on every road: a script file, standard input (-I and
// -f -) and a script that b (qvl -N b -s) serves to a client's -r, each coordinator a real process. After `x = 5`
// each statement of the table fails alone and assigns nothing; every use of x after it sees the value x kept, and
// none crashes; the script error log names the call that gave no value, once, and no check fails.
#include <csignal>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace statements_without_value {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kUrlB = "qvl:///net.quorvalen.coordinator.b/default";
const std::string kUrlMain = "qvl:///net.quorvalen.coordinator.main/default";

// A statement, the value x has after it (x was 5), and the calls the script error log names as giving no value
// while it runs, in their order.
struct Statement {
    std::string text;
    std::string kept;
    std::vector<std::string> withoutValue;
};

const std::vector<std::string> kNov = {"reference()", "nov()"};

std::vector<Statement> statements() {
    return {
        {"x = -reference()", "5", {"reference()"}},
        {"x = !reference()", "5", {"reference()"}},
        {"x = typeof(abs)", "5", {"abs"}},
        {"x = -sysInfo(\"a/b\")", "5", {"sysInfo(\"a/b\")"}},
        {"x = nov()", "5", kNov},
        {"x = eval(\"x = 5)\")", "5", {"eval(\"x = 5)\")"}},
        {"x = eval(\"6*7\", \"qvl:////nosuch\")", "5", {"eval(\"6*7\", \"qvl:////nosuch\")"}},
        {"x = eval(\"6*7\", \"qvl:///net.quorvalen.coordinator.zz/default\")", "5",
         {"eval(\"6*7\", \"qvl:///net.quorvalen.coordinator.zz/default\")"}},
        // A data request whose callback main does not have: it times out.
        {"x = sendData(\"d\", \"" + kUrlMain + "\", \"nocb\", function(d) { 1 }, 300)", "5",
         {"sendData(\"d\", \"" + kUrlMain + "\", \"nocb\", function(d){return 1}, 300)"}},
        {"x = \"a\" + nov()", "5", kNov},
        {"x = 1 + nov()", "5", kNov},
        // The first operand gives none: the second is not called.
        {"x = nov() == nov()", "5", kNov},
        {"x = nov() < 1", "5", kNov},
        {"x = nov() ? 1 : 2", "5", kNov},
        {"x = 1 ? nov() : 2", "5", kNov},
        {"x = \"v=\" + reference()", "5", {"reference()"}},
        {"x = -typeof(abs)", "5", {"abs"}},
        {"x = nov().k", "5", kNov},
        {"x = a[nov()]", "5", kNov},
        // An argument without a value: the call is not made.
        {"x = id(nov())", "5", kNov},
        {"x = rnov()", "5", {"reference()", "nov()", "rnov()"}},
        // An element without a value is left out.
        {"x = length([1, nov(), 3])", "2", kNov},
        // A function whose body is empty gives undefined, a value.
        {"x = \"a\" + emp()", "aundefined", {}},
    };
}

// The uses of x after each statement, each a statement of its own, then its value written with stdOut.
struct Use {
    std::string text;
    std::string (*value)(const std::string& x);
};

const Use kUses[] = {
    {"x + 1", [](const std::string& x) { return x == "5" ? std::string("6") : x == "2" ? std::string("3") : x + "1"; }},
    {"x + \"s\"", [](const std::string& x) { return x + "s"; }},
    {"\"a\" + x + \"b\"", [](const std::string& x) { return "a" + x + "b"; }},
};

const char* const kFunctions = "function nov() { -reference() };\n"
                               "function rnov() { return nov() };\n"
                               "function emp() {};\n"
                               "function id(v) { return v };\n"
                               "a = [1, 2];\n";

// The script of the whole table, every statement ended by ';' so that standard input prints no value of its own,
// and what its stdOut writes.
void tableScript(std::string& script, std::string& written) {
    script = kFunctions;
    written.clear();
    size_t row = 0;
    for (const Statement& statement : statements()) {
        const std::string tag = std::to_string(++row);
        script += "x = 5;\n" + statement.text + ";\n";
        for (const Use& use : kUses) {
            script += use.text + ";\nu = " + use.text + ";\nstdOut(\"" + tag + " \" + u + \"\\n\");\n";
            written += tag + " " + use.value(statement.kept) + "\n";
        }
        script += "stdOut(x + \"\\n\");\n";
        written += statement.kept + "\n";
    }
    script += "stdOut(\"done\\n\");\n";
    written += "done\n";
}

// The lines of a script error log that name what gave no value, without that ending.
std::vector<std::string> namedWithoutValue(const std::string& log) {
    const std::string ending = " gave no value";
    std::vector<std::string> named;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
            named.push_back(line.substr(0, line.size() - ending.size()));
        }
    }
    return named;
}

class StatementsWithoutValueTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // b writes its script errors to b.errors.
        QvlTesting::writeCoordinatorConfig("[config.net.quorvalen.coordinator.b]\nlogScriptError = true\n"
                                           "scriptErrorLogFile = \"" + tempDir() + "b.errors\"\n");
    }
    void TearDown() override {
        // The servers end on SIGTERM with 143: neither has crashed meanwhile.
        for (ChildProcess* server : {&fB, &fMain}) {
            if (server->pid() <= 0) continue;
            EXPECT_TRUE(server->running());
            server->signal(SIGTERM);
            EXPECT_TRUE(server->waitFor(kHangDeadline));
            EXPECT_EQ(server->exitStatus(), 143);
        }
        Fixture::TearDown();
    }
    // A configuration file for -c that sends the script error log to `name`.errors in the test's folder.
    std::string errorLogConfig(const std::string& name) const {
        return writeFile(name + ".ini", "[config]\nlogScriptError = true\nscriptErrorLogFile = \"" + tempDir() + name +
                                            ".errors\"\n");
    }
    std::string errorLog(const std::string& name) const { return fileText(tempDir() + name + ".errors"); }
    // Main and b; true once both run.
    bool startServers() {
        return QvlTesting::startPublishedServer(fMain, QVL_PROGRAM, "main", tempDir()) &&
               QvlTesting::startPublishedServer(fB, QVL_PROGRAM, "b", tempDir());
    }
    // Runs `qvl -N name -c name.ini ARGUMENTS` with the script file as its script (road empty) or as its standard
    // input (the road's options); its exit status, -1 for a hang.
    int run(const std::string& name, const std::vector<std::string>& arguments, const std::string& script,
            const std::vector<std::string>& road) {
        ChildProcess child;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        std::vector<std::string> all = {"-N", name, "-c", errorLogConfig(name)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        if (!QvlTesting::spawnWithScript(child, QVL_PROGRAM, all, script, road, options) ||
            !child.waitFor(kHangDeadline)) {
            return -1;
        }
        return child.exitStatus();
    }
    std::string out(const std::string& name) const { return fileText(tempDir() + name + ".out"); }
    std::string err(const std::string& name) const {
        return QvlTesting::withoutMachineWarnings(fileText(tempDir() + name + ".err"));
    }

    ChildProcess fMain;
    ChildProcess fB;
};

// A road: the options of the run (besides -N and -c), whether the script is its standard input (the road's
// options), and whose script error log the statements write (b's for a served script).
struct Road {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> road;
    const char* errors;
};

class AllRoadsTest : public StatementsWithoutValueTest, public ::testing::WithParamInterface<Road> {};

// Every statement × every use, on the road. Before, `x + 1` and the other uses after the first four statements
// crashed the program (SIGSEGV, 139), a served script b too; the others left x holding the call's text (`nov()`,
// `eval("6*7", "qvl:////nosuch")`) or made values of it (`anov()`, NaN, true, 1), with status 0 and no line.
TEST_P(AllRoadsTest, AssignNothingAndNoUseCrashes) {
    const Road& road = GetParam();
    ASSERT_TRUE(startServers()) << fileText(tempDir() + "b.err");
    std::string script;
    std::string written;
    tableScript(script, written);
    std::vector<std::string> named;
    for (const Statement& statement : statements()) {
        named.insert(named.end(), statement.withoutValue.begin(), statement.withoutValue.end());
    }
    EXPECT_EQ(run(road.name, road.arguments, writeFile("table.qvs", script), road.road), 0) << err(road.name);
    EXPECT_EQ(out(road.name), written);
    EXPECT_EQ(namedWithoutValue(errorLog(road.errors)), named);
    for (const std::string& text : {err(road.name), errorLog(road.errors), err("b")}) {
        EXPECT_EQ(text.find("SANITY_CHECK"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AllRoadsTest,
                         ::testing::Values(Road{"file", {}, {}, "file"}, Road{"stdin", {}, {"-I"}, "stdin"},
                                           Road{"dashf", {}, {"-f", "-"}, "dashf"},
                                           Road{"client", {"-r", kUrlB, "-f"}, {}, "b"}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// Statements over calls without a value inside functions, loops and conditionals, on the roads that run here: none
// logs a failed check, each fails alone (the statement after it runs), and no variable takes program text. Before,
// a function whose loop body returned a conditional over such a call (g), called under `!`, logged "SANITY_CHECK
// failed: 'retVal' evaluates to false".
TEST_F(StatementsWithoutValueTest, NoCheckFailsWherever) {
    const std::string script = std::string(kFunctions) +
                               "function h() { for (i = 0; i < 2; i++) { t = nov() ? 1 : 2 } }\n"
                               "y = !h()\n"
                               "function g() { for (i = 0; i < 2; i++) return !nov() ? 1 : 2 }\n"
                               "!g()\n"
                               "function r() { for (i = 0; i < 2; i++) { return 1 ? nov() : 2 } }\n"
                               "z = 7\n"
                               "z = !r()\n"
                               "function w() { i = 0; while (i < 3) { i++; nov() }; return i }\n"
                               "v = w()\n"
                               "for (j = 0; nov() ? j < 2 : 0; j++) 1\n"
                               "if (nov()) stdOut(\"taken\\n\") else stdOut(\"else taken\\n\")\n"
                               "q = [nov(), 1 ? nov() : 2, {k: nov()}]\n"
                               "stdOut(typeof(t) + \" \" + y + \" \" + z + \" \" + v + \" \" + j + \" \" +\n"
                               "       stringify(q) + \"\\n\")\n";
    const std::string path = writeFile("shapes.qvs", script);
    // t never got a value (the name reads as an error); h's loop ran, its passes failing alone, and gave undefined;
    // r's return returned nothing, and its loop went on and gave undefined; each pass of w's loop went on past the
    // call; the for loop's condition gave none, so j stayed 0, and neither branch of the if ran.
    const std::string expected = "error true true 3 0 [{}]\n";
    EXPECT_EQ(run("file", {}, path, {}), 0) << err("file");
    EXPECT_EQ(out("file"), expected);
    EXPECT_EQ(run("stdin", {}, path, {"-I"}), 0) << err("stdin");
    EXPECT_NE(out("stdin").find(expected), std::string::npos) << out("stdin");
    for (const std::string& name : {std::string("file"), std::string("stdin")}) {
        EXPECT_EQ(err(name).find("SANITY_CHECK"), std::string::npos) << err(name);
        EXPECT_EQ(errorLog(name).find("SANITY_CHECK"), std::string::npos) << errorLog(name);
        EXPECT_NE(errorLog(name).find("nov() gave no value"), std::string::npos) << errorLog(name);
    }
}

} // namespace statements_without_value
