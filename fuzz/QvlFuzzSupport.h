// Shared set-up of the fuzz targets: the object classes registered, the loopback names local, the
// coordinator object and the null value made once, the sandbox of the targets that run scripts, and the
// check that fails a run.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlToken.h"
#include "QvlTask/QvlYielding.h"

namespace QvlFuzz {

// Scripts may build containers that hold one another, which the runtime never frees (the README's limits): what
// this thread allocates from here on is left out of the leak report, also when the environment asks for it.
inline void ignoreLeaksOfScripts() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool disabled = (__lsan_disable(), true);
    (void)disabled;
#endif
}

// Once per process. Log lines are dropped: a run does millions of inputs.
inline bool setUp() {
    Qvl::Logger::setLogLevel(0);
    Qvl::InternalCoordinator::registerObjectClasses();
    for (const char* name : {"127.0.0.1", "::1", "localhost"}) Qvl::InternalCoordinator::registerLocalHostName(name);
    Qvl::DataNull::factory();
    Qvl::InternalCoordinator::factory()->createGUID();
    return true;
}

// The scratch folder of a script target: the working folder and every folder the program writes below
// (home, data, runtime, temporary), removed when the process ends.
inline std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

// The built-ins a fuzzed script must not reach: files and folders, the environment and the system, the
// console, other processes, and the end of the process.
inline bool isRefusedBuiltIn(Token token) {
    switch (token) {
    case Token::_getEnv: case Token::_dirExists: case Token::_evalScript: case Token::_exit:
    case Token::_fileClose: case Token::_fileExists: case Token::_fileOpen: case Token::_fileRead:
    case Token::_fileWrite: case Token::_output: case Token::_quit: case Token::_readFile:
    case Token::_scriptFilePath: case Token::_sendData: case Token::_setDataRequestCallBack:
    case Token::_stdErr: case Token::_stdIn: case Token::_stdOut: case Token::_sysInfo:
    case Token::_writeFile:
        return true;
    default:
        return false;
    }
}

// The process works in a scratch folder of its own, removed at its end; once per process, after setUp.
inline bool setUpScratchFolder() {
    char folder[] = "/tmp/qvl-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    scratchFolder() = folder;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) setenv(name, folder, 1);
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(scratchFolder(), error);
    });
    return true;
}

// Set-up of the targets that run scripts they are given, once per process, after setUp. The sandbox: the word
// table is filled without the refused built-ins, so that their names are plain names in every script, a text
// built at run time and evaluated included. Every task ends after `deadlineMicroseconds`, and the process works
// in a scratch folder of its own.
inline bool setUpScripts(int64_t deadlineMicroseconds) {
#define QVL_FUZZ_WORD(token, value, word, ...) {Token::token, word},
    static const struct {
        Token token;
        const char* word;
    } words[] = {QVL_TOKEN_TABLE(QVL_FUZZ_WORD, QVL_FUZZ_WORD)};
#undef QVL_FUZZ_WORD
    Qvl::OMStored::resetTokenTablesForTests();
    for (const auto& row : words) {
        if (!isRefusedBuiltIn(row.token)) Qvl::OMStored::defineToken(row.token, row.word);
    }
    Qvl::InternalCoordinator::setDefaultTimeoutMicroseconds(deadlineMicroseconds);
    return setUpScratchFolder();
}

// A broken property ends the run at once, so that the fuzzer keeps the input.
inline void require(bool property, const char* what) {
    if (property) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

// The evaluation of a program in a scope as a task with a deadline (the wrapper tasks of plain code have
// none): a script that loops for ever ends when the task times out.
class DeadlineEvalTask final : public Qvl::Task {
public:
    DeadlineEvalTask(std::shared_ptr<Qvl::OMStored> program, Qvl::OMScopePtr scope, int64_t timeoutMicroseconds)
        : Task(timeoutMicroseconds, nullptr), fProgram(std::move(program)), fScope(std::move(scope)) {}

    // The program's value, empty when it gives none or runs out of time.
    static Qvl::OMNodePtr run(const std::shared_ptr<Qvl::OMStored>& program, const Qvl::OMScopePtr& scope,
                              int64_t timeoutMicroseconds) {
        const auto task = std::make_shared<DeadlineEvalTask>(program, scope, timeoutMicroseconds);
        registerTask(task);
        if (!task->runToCompletion()) return nullptr;
        return task->fValue;
    }

    void timeslice() override {
        fProgram->eval_yielding(shared_from_this(), fValue, fScope, Qvl::HandleReturnValue::UNWRAP);
    }

private:
    std::shared_ptr<Qvl::OMStored> fProgram;
    Qvl::OMScopePtr fScope;
    Qvl::OMNodePtr fValue;
};

// What every script run must leave as it found it: no resumable operation still counted on the stack.
inline void requireNothingOpen() { require(Qvl::YieldingDepth::fDepth == 0, "no operation is left open"); }

} // namespace QvlFuzz
