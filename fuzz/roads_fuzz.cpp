// Fuzz target: a script whose statements all parse writes the same with stdOut whichever road reads it: as a
// script file, through the standard-input chain (the read-evaluate-print loop over standard input) and at the
// console (the loop over the console stream, each line end typed as Enter, a CR); with one more statement that
// does not parse, the two roads that read statement by statement still write the same, and the file runs nothing.
// Each road reads its bytes as the program does: the file from disk, standard input and the console from
// descriptor 0. The first two input bytes switch features on (QvlRoadsScripts.h: strings over lines, CR LF, a
// byte-order mark, here-documents after headers and blocks, comments in their names, a failed statement's
// here-document after an if, while or for header or a '}', a long statement, lines of comments within an
// expression, comments in every gap of statements, failed statements failing in one of their parts or at a
// bracket closed by the wrong kind); the others choose the script from pieces that are hard to split. Every
// script made parses, so that no input passes without a comparison.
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
#include "QvlRoadsScripts.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamString.h"

namespace {

// A long statement here: longer than a block the console reads at once, short enough for many runs.
constexpr size_t kLongStatementBytes = 6 * 1024;

// Descriptor `fd` stands for the open file `file` while `run` runs.
void withDescriptor(int fd, int file, const std::function<void()>& run) {
    const int saved = ::dup(fd);
    QvlFuzz::require(file >= 0 && saved >= 0 && ::dup2(file, fd) == fd, "a standard descriptor is redirected");
    run();
    ::dup2(saved, fd);
    ::close(saved);
    ::close(file);
}

// What stdOut wrote while `run` ran: descriptor 1 writes into a file of the scratch folder meanwhile.
std::string writtenToStdOut(const std::function<void()>& run) {
    const std::string path = QvlFuzz::scratchFolder() + "/stdout";
    std::fflush(stdout);
    withDescriptor(1, ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), run);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Descriptor 0 reads the text (through a file of the scratch folder) while `run` runs.
void withStandardInput(const std::string& text, const std::function<void()>& run) {
    const std::string path = QvlFuzz::scratchFolder() + "/stdin";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    withDescriptor(0, ::open(path.c_str(), O_RDONLY | O_CLOEXEC), run);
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

// The chain of `qvl -f -` over the text on standard input: the loop reads it statement by statement, its values
// going to a string stream of their own (on standard output they would stand among what stdOut writes).
bool runFromStandardInput(const std::string& text) {
    using namespace Qvl;
    bool ended = false;
    withStandardInput(text, [&ended] {
        StatementChain chain;
        ended = chain.start(std::make_shared<InputStreamStdIn>(), OutputStreamString::factory(),
                            InternalCoordinator::createCoordinatorScope(), nullptr) &&
                runUntilDone(chain.loop) && chain.loop->getResultFlag();
    });
    return ended;
}

// The text as typed at the console: each line end (LF, or CR LF) is Enter, a CR.
std::string typed(const std::string& text) {
    std::string keys;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
        keys += text[k] == '\n' ? '\r' : text[k];
    }
    return keys;
}

// The loop alone over the console stream, as at the console, the text typed.
bool runAtConsole(const std::string& text) {
    using namespace Qvl;
    bool ended = false;
    withStandardInput(typed(text), [&ended] {
        const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(
            IOStreamPrompted::factory(std::make_shared<InputStreamConsole>(), OutputStreamString::factory()));
        stream->setPrompt(OMStored::factory(""));
        const std::shared_ptr<Task> loop = ParseAndEvalStreamTask::factory(
            OMStored::undefinedFactory(), InternalCoordinator::createCoordinatorScope(), stream);
        Task::startTask(loop);
        ended = runUntilDone(loop);
    });
    return ended;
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
    QvlRoads::Choices choices(data, size);
    const uint16_t features = QvlRoads::pickFeatures(choices);
    const QvlRoads::ScriptMaker::Scripts scripts =
        QvlRoads::ScriptMaker(choices, features, "stdOut", kLongStatementBytes).scripts();
    const std::string& text = scripts.valid;
    bool ran = false;
    const std::string asFile = writtenToStdOut([&] { ran = runAsFile(text); });
    if (!ran) std::fprintf(stderr, "script:\n%s\n", text.c_str());
    QvlFuzz::require(ran, "the script made runs as a file");
    bool ended = false;
    requireSame(text, asFile, writtenToStdOut([&] { ended = runFromStandardInput(text); }), "from standard input");
    QvlFuzz::require(ended, "the loop ends");
    requireSame(text, asFile, writtenToStdOut([&] { ended = runAtConsole(text); }), "at the console");
    QvlFuzz::require(ended, "the loop ends");
    // A statement that does not parse: a file that holds it runs nothing; read statement by statement, no part
    // of it runs and every other statement does, so that what is written is what the script without it writes.
    const std::string& failing = scripts.withFailing;
    QvlFuzz::require(writtenToStdOut([&] { ran = runAsFile(failing); }).empty() && !ran,
                     "a script file with a statement that does not parse runs nothing");
    requireSame(failing, asFile, writtenToStdOut([&] { ended = runFromStandardInput(failing); }),
                "from standard input, with a statement that does not parse");
    QvlFuzz::require(ended, "the loop ends");
    requireSame(failing, asFile, writtenToStdOut([&] { ended = runAtConsole(failing); }),
                "at the console, with a statement that does not parse");
    QvlFuzz::require(ended, "the loop ends");
    QvlFuzz::requireNothingOpen();
    return 0;
}
