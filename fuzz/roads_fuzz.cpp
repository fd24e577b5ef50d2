// Fuzz target: a script whose statements all parse writes the same with stdOut whichever road reads it: as a
// script file, through the standard-input chain (the statement splitter, then the read-evaluate-print loop) and
// at the console (the loop alone); with one more statement that does not parse, the two roads that read
// statement by statement still write the same, and the file runs nothing. The input's bytes choose the script
// from pieces that are hard to split: here-documents, strings and comments holding brackets, quotes, comment
// marks, directives and lines that begin like a terminator, spread over lines inside and outside brackets.
// Every script made parses, so that no input passes without a comparison.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalScriptTask.h"
#include "QvlFuzzSupport.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlParser/QvlStatementChain.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamString.h"

namespace {

// The input's bytes, taken one choice at a time; 0 once they are used up.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    size_t pick(size_t count) { return fAt < fSize ? fData[fAt++] % count : 0; }
    bool more() const { return fAt < fSize; }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fAt = 0;
};

template <size_t N>
const char* pickFrom(Choices& choices, const char* const (&pool)[N]) {
    return pool[choices.pick(N)];
}

const char* const kNames[] = {"END", "EOT", "X", "a_1", "$d"};
// Here-document lines; '@' stands for the document's name. None of them ends the document: the name is
// followed by a name character or stands after a blank, or the line does not begin with it.
const char* const kBodyLines[] = {
    "a ( b", ")", "{ [", "}", "'", "\"", "it's", "// no comment", "/* no comment", "*/", "#x y", "#yieldon",
    "//@yieldon", "//@run x", "x; y", "    indented", "\tafter a tab", "", "a    b", "@x", "@_1", " @", "\t@",
    "<<@", "stdOut(\"not run\")", "quit()", "\\", "\\n", "$", "a /* b */ c", "%", "f(1,", "@@", "';' + \"(\"",
};
// Pieces of a string's text between its quotes; '~' stands for the quote itself, which is escaped there.
const char* const kStringPieces[] = {
    "a", "(", ")", "{", "}", "[", "]", "//", "/*", "*/", "#", "<<END", ";", "  ", "\t", "\\~", "\\\\", "\\n",
    "'", "\"", "\\\n", "@yieldon", "x <<<X",
};
// Comments in code that end a line; the directives that switch yield mode stand on lines of their own (after
// code, the splitter joins the next line to that code, as it always has).
const char* const kLineComments[] = {"// a ( b", "// it's", "//", "//@run x", "// <<END", "// { ["};
const char* const kDirectives[] = {"//@yieldon", "//@yieldoff", "// @ YIELD ON"};
const char* const kBlockComments[] = {"/* ( */", "/* ' \" */", "/* a\n ( b\n */", "/**/", "/* <<END\n*/", "/* // */"};

class ScriptMaker {
public:
    explicit ScriptMaker(Choices& choices) : fChoices(choices) {}

    // The script, and the same with a statement that does not parse put between two of its statements: an
    // operator where an operand is expected, followed by an expression of the same pieces.
    struct Scripts {
        std::string valid;
        std::string withFailing;
    };
    Scripts scripts() {
        std::vector<std::string> statements;
        for (int k = 0; k < 12 && fChoices.more(); ++k) statements.push_back(statement(k));
        // The last statement has a value, so that a script file that ran can be told from one that did not.
        statements.push_back("stdOut(\"end\\n\")\n");
        const size_t failingAt = fChoices.pick(statements.size());
        // Its here-documents hold a statement that writes, as their last line, which must not run either.
        fFailing = true;
        const std::string failing = "bad = 1 +* " + expression(0) + lineEnd();
        fFailing = false;
        Scripts made;
        for (size_t k = 0; k < statements.size(); ++k) {
            if (k == failingAt) made.withFailing += failing;
            made.valid += statements[k];
            made.withFailing += statements[k];
        }
        return made;
    }

private:
    std::string statement(int k) {
        const std::string name = std::to_string(k);
        switch (fChoices.pick(7)) {
        case 0:
            return "v" + name + " = " + expression(0) + "\nstdOut(v" + name + " + \"|\")\n";
        case 1:
            return "stdOut(" + expression(0) + " + \"|\")" + lineEnd();
        case 2:
            switch (fChoices.pick(3)) {
            case 0:
                return std::string(pickFrom(fChoices, kDirectives)) + "\n";
            case 1:
                return std::string(pickFrom(fChoices, kLineComments)) + "\n";
            default:
                return std::string(pickFrom(fChoices, kBlockComments)) + "\n";
            }
        case 3:
            return "function f" + name + "(a) {\n  return " + expression(0) + " + a\n}\nstdOut(f" + name +
                   "(\"|\"))\n";
        case 4:
            return "v = " + expression(0) + "; stdOut(v + \"|\")\n";
        case 5:
            return "stdOut(\n  " + expression(0) + "\n  + \"|\")\n";
        default:
            return "if (1 < 2) {\n  stdOut(" + expression(0) + " + \"|\")\n}\n";
        }
    }
    // The end of a line of code: a line end, or a comment first.
    std::string lineEnd() {
        switch (fChoices.pick(4)) {
        case 0:
            return std::string(" ") + pickFrom(fChoices, kLineComments) + "\n";
        case 1:
            return std::string(" ") + pickFrom(fChoices, kBlockComments) + "\n";
        default:
            return "\n";
        }
    }
    // Between two tokens of code.
    std::string between() {
        switch (fChoices.pick(6)) {
        case 0:
            return std::string(" ") + pickFrom(fChoices, kBlockComments) + " ";
        case 1:
            return "\n  ";
        case 2:
            return "   ";
        default:
            return " ";
        }
    }
    std::string expression(int depth) {
        switch (depth < 3 ? fChoices.pick(8) : fChoices.pick(2)) {
        case 0:
            return stringLiteral();
        case 1:
        case 2:
            return hereDocument();
        case 3:
            return enclosed("typeof ", hereDocument(), "");
        case 4:
            return enclosed("(", expression(depth + 1), ")");
        case 5:
            return expression(depth + 1) + between() + "+" + between() + expression(depth + 1);
        case 6:
            // A '<' before the document's two: a comparison with it.
            return enclosed("(\"b\" <", hereDocument(), ")");
        default:
            return fChoices.pick(2) ? "12" : "3.5";
        }
    }
    static std::string enclosed(const char* before, const std::string& text, const char* after) {
        std::string result(before);
        result += text;
        result += after;
        return result;
    }
    std::string stringLiteral() {
        const char quote = fChoices.pick(2) ? '"' : '\'';
        std::string text(1, quote);
        for (size_t k = fChoices.pick(5); k > 0; --k) {
            for (const char* piece = pickFrom(fChoices, kStringPieces); *piece; ++piece) {
                if (*piece == '~') {
                    text += quote;
                } else if (*piece == quote) {
                    text += '\\';
                    text += quote;
                } else {
                    text += *piece;
                }
            }
        }
        return text + quote;
    }
    // From "<<" to the name on the terminator line; the expression goes on right after the name.
    std::string hereDocument() {
        const std::string name = pickFrom(fChoices, kNames);
        std::string text = "<<";
        switch (fChoices.pick(8)) {
        case 0:
            text += " " + name + "  ";
            break;
        case 1:
            text += "\t" + name;
            break;
        case 2:
            text += " /* c */ " + name + " /* d */";
            break;
        case 3:
            // A line comment after the name takes its line end along: the body begins after the next one.
            text += name + " // c\n";
            break;
        case 4:
            text += "\n" + name;
            break;
        default:
            text += name;
            break;
        }
        text += "\n";
        // The first body line never ends the document: there is at least one more.
        const size_t lines = 1 + fChoices.pick(4);
        for (size_t k = 0; k < lines; ++k) {
            // Only the first line may be the name alone: no line end comes before it.
            const std::string line = k == 0 && fChoices.pick(8) == 0 ? "@" : pickFrom(fChoices, kBodyLines);
            for (const char c : line) {
                if (c == '@') {
                    text += name;
                } else {
                    text += c;
                }
            }
            text += "\n";
        }
        if (fFailing) text += "stdOut(\"not run\\n\")\n";
        return text + name;
    }

    Choices& fChoices;
    bool fFailing = false;
};

// What stdOut wrote while `run` ran: descriptor 1 writes into a file of the scratch folder meanwhile.
std::string writtenToStdOut(const std::function<void()>& run) {
    const std::string path = QvlFuzz::scratchFolder() + "/stdout";
    std::fflush(stdout);
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(1);
    QvlFuzz::require(file >= 0 && saved >= 0 && ::dup2(file, 1) == 1, "standard output is captured");
    run();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A string stream that another task has written in full and ended.
std::shared_ptr<Qvl::InputStream> textSource(const std::string& text) {
    const auto source = std::dynamic_pointer_cast<Qvl::OutputStreamString>(Qvl::OutputStreamString::factory());
    source->write(text);
    source->markEndOfOutput();
    return source;
}

// Runs the tasks until the loop has read its input; false when it has not after many passes.
bool runUntilDone(const std::shared_ptr<Qvl::Task>& loop) {
    for (int pass = 0; pass < 1000000 && loop && !loop->isTaskCompleted(); ++pass) {
        int64_t budget = 100000;
        Qvl::Task::runActiveTasks(budget);
    }
    return loop && loop->isTaskCompleted();
}

// The script file, run as `qvl x.qvs` runs it; false when it did not run.
bool runAsFile(const std::string& text) {
    const std::string path = QvlFuzz::scratchFolder() + "/script.qvs";
    std::ofstream(path, std::ios::binary) << text;
    return Qvl::EvalScriptTask::call(Qvl::OMStored::undefinedFactory(),
                                     Qvl::InternalCoordinator::createCoordinatorScope(), path,
                                     Qvl::HandleReturnValue::UNWRAP) != nullptr;
}

// The chain of `qvl -f -` over the text: the splitter hands each statement to the loop, whose values go to a
// string stream of their own (on standard output they would stand among what stdOut writes).
bool runThroughSplitter(const std::string& text) {
    using namespace Qvl;
    StatementChain chain;
    return chain.start(textSource(text), OutputStreamString::factory(), InternalCoordinator::createCoordinatorScope(),
                       nullptr) &&
           runUntilDone(chain.loop) && chain.splitter->isTaskCompleted() && chain.splitter->getResultFlag();
}

// The loop alone over the text, as at the console.
bool runAtConsole(const std::string& text) {
    using namespace Qvl;
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(
        IOStreamPrompted::factory(textSource(text), OutputStreamString::factory()));
    stream->setPrompt(OMStored::factory(""));
    const std::shared_ptr<Task> loop = ParseAndEvalStreamTask::factory(
        OMStored::undefinedFactory(), InternalCoordinator::createCoordinatorScope(), stream);
    Task::startTask(loop);
    return runUntilDone(loop);
}

void requireSame(const std::string& text, const std::string& expected, const std::string& got, const char* road) {
    if (expected == got) return;
    std::fprintf(stderr, "script:\n%s\n--- as a file:\n%s\n--- %s:\n%s\n", text.c_str(), expected.c_str(), road,
                 got.c_str());
    QvlFuzz::require(false, "every road writes what the script file writes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp() && QvlFuzz::setUpScratchFolder();
    (void)ready;
    Qvl::InternalCoordinator::markStarted();
    Choices choices(data, size);
    const ScriptMaker::Scripts scripts = ScriptMaker(choices).scripts();
    const std::string& text = scripts.valid;
    bool ran = false;
    const std::string asFile = writtenToStdOut([&] { ran = runAsFile(text); });
    if (!ran) std::fprintf(stderr, "script:\n%s\n", text.c_str());
    QvlFuzz::require(ran, "the script made runs as a file");
    bool ended = false;
    requireSame(text, asFile, writtenToStdOut([&] { ended = runThroughSplitter(text); }), "through the splitter");
    QvlFuzz::require(ended, "the splitter and the loop end");
    requireSame(text, asFile, writtenToStdOut([&] { ended = runAtConsole(text); }), "at the console");
    QvlFuzz::require(ended, "the loop ends");
    // A statement that does not parse: a file that holds it runs nothing; read statement by statement, no part
    // of it runs and every other statement does, so that what is written is what the script without it writes.
    const std::string& failing = scripts.withFailing;
    QvlFuzz::require(writtenToStdOut([&] { ran = runAsFile(failing); }).empty() && !ran,
                     "a script file with a statement that does not parse runs nothing");
    requireSame(failing, asFile, writtenToStdOut([&] { ended = runThroughSplitter(failing); }),
                "through the splitter, with a statement that does not parse");
    QvlFuzz::require(ended, "the splitter and the loop end");
    requireSame(failing, asFile, writtenToStdOut([&] { ended = runAtConsole(failing); }),
                "at the console, with a statement that does not parse");
    QvlFuzz::require(ended, "the loop ends");
    QvlFuzz::requireNothingOpen();
    return 0;
}
