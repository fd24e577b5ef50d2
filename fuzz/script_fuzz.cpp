// Fuzz target: a script parsed, printed, run and released. Every input must end in a value or an error: no
// crash, no overflow of the stack, no run past the task's deadline, and nothing left open on the way. The
// built-ins that reach files, folders, the environment, the console or other processes are no words here
// (QvlFuzzSupport.h), and the process works in a scratch folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlFuzzSupport.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

// How long one script may take to parse, and then to run.
constexpr int64_t kDeadlineMicroseconds = 200 * 1000;

// A script may build containers that hold one another, which the runtime never frees (the README's limits):
// such a leak is no finding here.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QvlFuzz::ignoreLeaksOfScripts();
    static const bool ready = QvlFuzz::setUp() && QvlFuzz::setUpScripts(kDeadlineMicroseconds);
    (void)ready;
    {
        const std::shared_ptr<Qvl::OMStored> program = Qvl::OMStored::undefinedFactory();
        // The parse has the run's deadline too: the parser folds what it can compute, and a text whose parse
        // takes long ends there instead of holding the target past it.
        const std::shared_ptr<Qvl::Task> parse =
            Qvl::ParseTask::factory(program, std::string(reinterpret_cast<const char*>(data), size));
        if (parse) parse->setTimeoutMicroseconds(kDeadlineMicroseconds);
        if (Qvl::ParseTask::callTask(parse) && !parse->isTimedOut()) {
            // The program's text and hash walk the whole parsed tree.
            const Qvl::OMAccessor accessor(program);
            (void)accessor.toString();
            (void)accessor.hash();
            const Qvl::OMNodePtr value = QvlFuzz::DeadlineEvalTask::run(
                program, Qvl::InternalCoordinator::createCoordinatorScope(), kDeadlineMicroseconds);
            if (value) (void)Qvl::OMAccessor(value).toString();
        }
        QvlFuzz::requireNothingOpen();
    }
    QvlFuzz::requireNothingOpen();
    return 0;
}
