// The compiled form of a `while` loop over Int variables: the condition and the body turned once into register
// instructions, run whole iterations at a time in place of the resumable gets, handing back to them at the top
// of an iteration whenever an iteration could differ from what the tree walker would do.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class CompiledFunction;
class OMExpressionLValueStr;
class OMScope;
class OMStored;
class Task;

class CompiledLoop {
public:
    // How a run ended. CONDITION_FALSE: the loop is over. SLICE_OVER: the slice ended, a time-out or a pending
    // signal was noticed after an iteration whose condition held; the body comes next. HANDED_OVER: the next
    // iteration is the tree walker's (its condition held, nothing of it has been done).
    enum class Outcome { CONDITION_FALSE, SLICE_OVER, HANDED_OVER };

    // The compiled form of the loop of this condition and body, or null when they hold anything but bare
    // names, Int literals, `+ - *`, calls by name (of functions with a compiled form, CompiledFunction), one
    // comparison (`< <= > >= == !=`) as the condition, assignments to bare names and statement lists of them.
    static std::unique_ptr<CompiledLoop> compile(const OMNodePtr& condition, const OMNodePtr& body);

    // The loop of this condition and body, whose condition has just held, run by its compiled form `form` (made
    // at the first call, when `tried` is still false) in `scope` as far as it goes: true when its condition no
    // longer holds, false when the body's next pass is the tree walker's (no compiled form, a hand-over, the
    // slice's end).
    static bool runsToTheEnd(std::shared_ptr<CompiledLoop>& form, bool& tried, const OMNodePtr& condition,
                             const OMNodePtr& body, Task& task, const OMScope& scope);

    // Runs iterations (the body, then the condition) in `scope`, whose condition has just held, counting the
    // resumable steps each stands for toward the task's slice clock.
    Outcome run(Task& task, const OMScope& scope);

private:
    CompiledLoop() = default;

    // A register: a variable's value, a literal or an intermediate value. At most OTHER_REGISTERS variables
    // and as many other registers.
    using Register = uint16_t;
    static constexpr Register OTHER_REGISTERS = 0x8000;
    // dst = a op b (ASSIGN: dst = a); a call: dst = the call fCalls[a].
    struct Instruction {
        BinOp op;
        Register dst;
        Register a;
        Register b;
        bool call = false;
    };
    // A call of a compiled script function by name (CompiledFunction), found by load.
    struct Call {
        std::string name;
        std::vector<Register> arguments;
        const CompiledFunction* function = nullptr;
    };
    // A variable of the loop: registers 0 to variables.size() - 1.
    struct Variable {
        std::string name;
        // The occurrences of the name that read it and those that write it: their remembered places say where
        // each of their accesses goes.
        std::vector<const OMExpressionLValueStr*> readers;
        std::vector<const OMExpressionLValueStr*> writers;
    };

    bool compileValue(const OMNodePtr& node, Register& reg);
    bool compileStatement(const OMNodePtr& node);
    bool compileCondition(const OMNodePtr& node);
    Register variable(const OMExpressionLValueStr& name, bool write);
    Register newRegister(int64_t initial);
    // Loads the variables' values into the registers and their written nodes into fWritten; false when any of
    // them is not where and what the compiled form needs (the tree walker then runs the iteration).
    bool load(const OMScope& scope);
    // The passes of run once load has succeeded.
    template <bool WITH_CALLS>
    Outcome passes(Task& task, const OMScope& scope);

    std::vector<Variable> fVariables;
    std::vector<int64_t> fRegisters;
    // The literals and intermediate values while compiling, before they join fRegisters.
    std::vector<int64_t> fOthers;
    std::vector<Instruction> fBody;
    std::vector<Call> fCalls;
    // The condition: fConditionOp over two registers.
    BinOp fConditionOp = BinOp::COMPARE_LT;
    Register fConditionA = 0;
    Register fConditionB = 0;
    // The nodes of the written variables, by variable (null for one only read), found by load.
    std::vector<OMStored*> fWritten;
    // The resumable steps one iteration stands for, counted toward the slice clock.
    int32_t fStepsPerIteration = 2;
};

} // namespace Qvl
