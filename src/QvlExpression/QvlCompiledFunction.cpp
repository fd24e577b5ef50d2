// The compiled form of a script function: compilation of the body into register instructions, and the machine
// that runs a call and the calls it makes on a stack of its own.
#include "QvlExpression/QvlCompiledFunction.h"

#include <algorithm>
#include <iterator>

#include "QvlExpression/QvlCompiledShapes.h"
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlStackGuard.h"
#include "QvlTask/QvlTask.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

using namespace CompiledShapes;

namespace {

// The resumable steps the tree walker counts for the parts of such a body (measured on its gets), besides a call
// (CompiledFunction::CALL_STEPS): a value operator of two Ints, an `if` over a comparison, and a `return`.
constexpr int32_t ARITHMETIC_STEPS = 8;
constexpr int32_t CONDITION_STEPS = 12;
constexpr int32_t RETURN_STEPS = 12;

// Upper bounds of what one level of such a call takes in the tree walker: resumable frames, and bytes of the
// machine stack in any build. A run deeper than the tree walker would surely go without failing ("call depth
// exceeded") is the tree walker's, so that it fails where it always did.
constexpr uint32_t LEVEL_FRAMES = 40;
constexpr uintptr_t LEVEL_STACK_BYTES = 32 * 1024;
// After a run that went too deep, the next calls of the same function go to the tree walker straight away:
// they are the levels of the same deep recursion, and each try would redo the run's work first.
constexpr uint32_t CALLS_SKIPPED_AFTER_DEPTH = 32;

uint64_t sRunCount = 0;
uint64_t sCompletedRuns = 0;

} // namespace

// The machine's stacks, one set per thread, kept from run to run. A run never starts inside another.
class CompiledFunctionMachine {
public:
    using Value = CompiledFunction::Value;

    struct Frame {
        const CompiledFunction* function;
        uint32_t pc;
        uint32_t base;
        CompiledFunction::Register dst;
    };

    // Runs the call of `entry` with `arguments` from `scope`: true with `result` when it ran whole.
    static bool run(const CompiledFunction& entry, const Value* arguments, Task& task, const OMScope& scope,
                    Value& result);
    // A function that goes is no longer the one whose calls are left to the tree walker: a function made later
    // at its address starts afresh.
    static void forget(const CompiledFunction& function) {
        if (tSkipped != &function) return;
        tSkipped = nullptr;
        tSkippedCalls = 0;
    }

private:
    // Takes `function` into the run: false when one of its parameters is a name the run has looked up.
    static bool admit(const CompiledFunction& function);
    // The function the name is from `scope`, as every call scope of the run would find it: null when it is
    // no Function with a compiled form, or a call scope of the run binds the name.
    static const CompiledFunction* resolve(const std::string& name, const OMScope& scope);

    static inline thread_local std::vector<Value> tRegisters;
    static inline thread_local std::vector<Frame> tFrames;
    // The functions taken into the run and the names looked up in it.
    static inline thread_local std::vector<const CompiledFunction*> tFunctions;
    static inline thread_local std::vector<const std::string*> tNames;
    // Calls of a function to leave to the tree walker after a run too deep, by function.
    static inline thread_local const CompiledFunction* tSkipped = nullptr;
    static inline thread_local uint32_t tSkippedCalls = 0;
};

// ---- compiling -------------------------------------------------------------------------------------------

CompiledFunction::~CompiledFunction() { CompiledFunctionMachine::forget(*this); }

const CompiledFunction* CompiledFunction::formOf(const OMStored& function) {
    const std::shared_ptr<FunctionSignature>& signature = function.functionSignature();
    if (!signature) return nullptr;
    if (signature->isCompiledFormMade()) return signature->compiledForm().get();
    std::shared_ptr<CompiledFunction> form(new CompiledFunction());
    const std::vector<std::string>& parameters = signature->getParameterList();
    const OMExpression* const body = function.getExpressionPayload();
    bool compiled = function.getType() == OMType::Function && body &&
                    signature->getLocalVariables().empty() && parameters.size() >= 2;
    if (compiled) {
        form->fParameters.assign(parameters.begin() + 1, parameters.end());
        // A parameter named twice is bound twice, the last binding winning; `this` and `arguments` are bound
        // after the parameters: such names are the tree walker's.
        for (size_t i = 0; i < form->fParameters.size(); ++i) {
            const std::string& parameter = form->fParameters[i];
            if (parameter == "this" || parameter == "arguments" ||
                std::find(form->fParameters.begin(), form->fParameters.begin() + i, parameter) !=
                    form->fParameters.begin() + i) {
                compiled = false;
            }
        }
    }
    if (compiled) {
        form->fInitial.assign(form->fParameters.size(), Value{0, -1});
        compiled = form->compileStatement(*body);
        form->fCode.push_back({Code::FELL_OFF, BinOp::ADD, 0, 0, 0, 0, 0});
    }
    if (compiled) {
        for (const std::string& callee : form->fCallees) {
            if (callee == "this" || callee == "arguments" || form->hasParameter(callee)) compiled = false;
        }
    }
    // Registers and argument lists are numbered in 16 bits.
    if (!compiled || form->fInitial.size() > UINT16_MAX || form->fCallArguments.size() > UINT16_MAX) form.reset();
    signature->setCompiledForm(form);
    return form.get();
}

uint64_t CompiledFunction::completedRuns() { return sCompletedRuns; }

const CompiledFunction* CompiledFunction::find(const std::string& name, const OMScope& scope) {
    // The lookup of a call by name (OMStored::functionToCall): an entry of a scope, read as the tree walker
    // reads it.
    OMNodePtr found;
    OMScope::RememberedPlace place;
    if (!scope.readByName(OMScopePtr(), name, place, found) || !found || !place.slot) return nullptr;
    if (found->getType() != OMType::Function) return nullptr;
    const OMStored* const function = found->asStoredNode();
    return function ? formOf(*function) : nullptr;
}

bool CompiledFunction::hasParameter(const std::string& name) const {
    return std::find(fParameters.begin(), fParameters.end(), name) != fParameters.end();
}

CompiledFunction::Register CompiledFunction::newRegister(int64_t constant) {
    fInitial.push_back(Value{constant, -1});
    return static_cast<Register>(fInitial.size() - 1);
}

bool CompiledFunction::compileStatement(const OMNodePtr& node) {
    if (!node) return false;
    // An `if` without `else` has an Undefined node in its place.
    if (node->getType() == OMType::Undefined) return true;
    if (node->getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = node->getExpression();
    return expression && compileStatement(*expression);
}

bool CompiledFunction::compileStatement(const OMExpression& expression) {
    if (const auto* const list = OMExpression::as<OMExpressionSequence>(&expression)) {
        if (list->getBinOp() != BinOp::SEMICOLON) return false;
        for (size_t i = 0; i < list->getNodeCount(); ++i) {
            if (!compileStatement(list->getNode(i))) return false;
        }
        return true;
    }
    if (const auto* const unary = OMExpression::as<OMExpressionUnary>(&expression)) {
        if (unary->getUnOp() != UnOp::RETURN) return false;
        Register value = 0;
        if (!compileValue(unary->getNode(), value)) return false;
        fCode.push_back({Code::RETURN, BinOp::ADD, 0, value, 0, 0, 0});
        return true;
    }
    const auto* const branch = OMExpression::as<OMExpressionTernary>(&expression);
    if (!branch || branch->getTernOp() != TernOp::IF_ELSE) return false;
    const auto* const comparison = OMExpression::of<const OMExpressionBinary>(branch->getNode1());
    if (!comparison || !isComparison(comparison->getBinOp())) return false;
    Register a = 0;
    Register b = 0;
    if (!compileValue(comparison->getNode1(), a) || !compileValue(comparison->getNode2(), b)) return false;
    const size_t test = fCode.size();
    fCode.push_back({Code::JUMP_UNLESS, comparison->getBinOp(), 0, a, b, 0, 0});
    if (!compileStatement(branch->getNode2())) return false;
    const size_t skipElse = fCode.size();
    fCode.push_back({Code::JUMP, BinOp::ADD, 0, 0, 0, 0, 0});
    fCode[test].target = static_cast<uint32_t>(fCode.size());
    if (!compileStatement(branch->getNode3())) return false;
    fCode[skipElse].target = static_cast<uint32_t>(fCode.size());
    return true;
}

bool CompiledFunction::compileValue(const OMNodePtr& node, Register& reg) {
    return CompiledShapes::compileValue(
        node, reg,
        [this](const OMExpressionLValueStr& name, Register& parameterReg) {
            const auto found = std::find(fParameters.begin(), fParameters.end(), name.getIdentifier());
            if (found == fParameters.end()) return false;
            parameterReg = static_cast<Register>(found - fParameters.begin());
            return true;
        },
        [this](int64_t number) { return newRegister(number); },
        [this](BinOp op, Register a, Register b) {
            const Register into = newRegister(0);
            fCode.push_back({Code::ARITHMETIC, op, into, a, b, 0, 0});
            return into;
        },
        [this](const OMExpressionLValueStr& call, const std::vector<Register>& arguments, Register& callReg) {
            size_t callee = 0;
            while (callee < fCallees.size() && fCallees[callee] != call.getIdentifier()) ++callee;
            if (callee == fCallees.size()) fCallees.push_back(call.getIdentifier());
            callReg = newRegister(0);
            fCode.push_back({Code::CALL, BinOp::ADD, callReg, static_cast<Register>(fCallArguments.size()), 0,
                             static_cast<uint16_t>(arguments.size()), static_cast<uint32_t>(callee)});
            fCallArguments.insert(fCallArguments.end(), arguments.begin(), arguments.end());
            return true;
        });
}

// ---- running ---------------------------------------------------------------------------------------------

bool CompiledFunctionMachine::admit(const CompiledFunction& function) {
    if (std::find(tFunctions.begin(), tFunctions.end(), &function) != tFunctions.end()) return true;
    for (const std::string* name : tNames) {
        if (function.hasParameter(*name)) return false;
    }
    tFunctions.push_back(&function);
    return true;
}

const CompiledFunction* CompiledFunctionMachine::resolve(const std::string& name, const OMScope& scope) {
    for (const CompiledFunction* function : tFunctions) {
        if (function->hasParameter(name)) return nullptr;
    }
    // The call scopes pass the lookup on to the first call's caller.
    const CompiledFunction* const form = CompiledFunction::find(name, scope);
    if (!form || !admit(*form)) return nullptr;
    tNames.push_back(&name);
    return form;
}

bool CompiledFunctionMachine::run(const CompiledFunction& entry, const Value* arguments, Task& task,
                                  const OMScope& scope, Value& result) {
    if (tSkipped == &entry && tSkippedCalls > 0) {
        --tSkippedCalls;
        return false;
    }
    const uint64_t run = ++sRunCount;
    tRegisters.clear();
    tFrames.clear();
    tFunctions.clear();
    tNames.clear();
    if (!admit(entry)) return false;
    const uint32_t depthLeft = YieldingDepth::fDepth < YieldingDepth::MAX_DEPTH
                                   ? (YieldingDepth::MAX_DEPTH - YieldingDepth::fDepth) / LEVEL_FRAMES
                                   : 0;
    const size_t maxLevels = std::min<uintptr_t>(depthLeft, StackGuard::room() / LEVEL_STACK_BYTES);
    // The first call's own level too.
    if (maxLevels == 0) return false;
    tRegisters.assign(entry.fInitial.begin(), entry.fInitial.end());
    std::copy(arguments, arguments + entry.fParameters.size(), tRegisters.begin());
    tFrames.push_back({&entry, 0, 0, 0});
    // The steps of each part count toward the slice's clock as the part's resumable steps would, each part
    // looking at it once: the clock is read as often as the tree walker reads it.
    const auto slicesOver = [&task](int32_t steps) {
        task.countStepsDone(steps - 1);
        return task.mustYieldAfterStep();
    };
    for (;;) {
        Frame& frame = tFrames.back();
        const CompiledFunction& function = *frame.function;
        const CompiledFunction::Instruction& instruction = function.fCode[frame.pc++];
        Value* const registers = tRegisters.data() + frame.base;
        switch (instruction.code) {
        case CompiledFunction::Code::ARITHMETIC: {
            OMNodeOperands::IntResult value;
            if (!OMNodeOperands::intOperationValue(instruction.op, registers[instruction.a].number,
                                                   registers[instruction.b].number, value) ||
                value.isBool) {
                return false;
            }
            registers[instruction.dst] = Value{value.number, -1};
            if (slicesOver(ARITHMETIC_STEPS)) return false;
            break;
        }
        case CompiledFunction::Code::JUMP_UNLESS: {
            OMNodeOperands::IntResult value;
            if (!OMNodeOperands::intOperationValue(instruction.op, registers[instruction.a].number,
                                                   registers[instruction.b].number, value) ||
                !value.isBool) {
                return false;
            }
            if (!value.truth) frame.pc = instruction.target;
            if (slicesOver(CONDITION_STEPS)) return false;
            break;
        }
        case CompiledFunction::Code::JUMP:
            frame.pc = instruction.target;
            break;
        case CompiledFunction::Code::CALL: {
            if (function.fResolvedRun != run) {
                function.fResolved.assign(function.fCallees.size(), nullptr);
                function.fResolvedRun = run;
            }
            const CompiledFunction*& callee = function.fResolved[instruction.target];
            if (!callee) callee = resolve(function.fCallees[instruction.target], scope);
            if (!callee || callee->fParameters.size() != instruction.count) return false;
            if (tFrames.size() >= maxLevels) {
                tSkipped = &entry;
                tSkippedCalls = CALLS_SKIPPED_AFTER_DEPTH;
                return false;
            }
            // The callee's registers follow the caller's; its parameters take the arguments' values.
            const uint32_t base = static_cast<uint32_t>(tRegisters.size());
            tRegisters.insert(tRegisters.end(), callee->fInitial.begin(), callee->fInitial.end());
            const Value* const caller = tRegisters.data() + frame.base;
            Value* const parameters = tRegisters.data() + base;
            const CompiledFunction::Register* const argumentRegisters = function.fCallArguments.data() + instruction.a;
            for (uint16_t i = 0; i < instruction.count; ++i) parameters[i] = caller[argumentRegisters[i]];
            tFrames.push_back({callee, 0, base, instruction.dst});
            if (slicesOver(CompiledFunction::CALL_STEPS)) return false;
            break;
        }
        case CompiledFunction::Code::RETURN: {
            const Value value = registers[instruction.a];
            const Frame finished = frame;
            tFrames.pop_back();
            tRegisters.resize(finished.base);
            if (tFrames.empty()) {
                // The caller's next step looks at the clock.
                task.countStepsDone(RETURN_STEPS);
                ++sCompletedRuns;
                result = value;
                return true;
            }
            if (slicesOver(RETURN_STEPS)) return false;
            tRegisters[tFrames.back().base + finished.dst] = value;
            break;
        }
        case CompiledFunction::Code::FELL_OFF:
            return false;
        }
    }
}

bool CompiledFunction::call(const OMStored& function, Task& task, const OMArgList& arguments, const OMScope& scope,
                            OMNodePtr& result) {
    const CompiledFunction* const form = formOf(function);
    if (!form || !arguments || arguments->size() != form->fParameters.size()) return false;
    Value values[8];
    if (arguments->size() > std::size(values)) return false;
    for (size_t i = 0; i < arguments->size(); ++i) {
        const OMNodePtr& argument = (*arguments)[i];
        if (!argument || argument->getType() != OMType::Int) return false;
        values[i] = Value{argument->getInt(), static_cast<int32_t>(i)};
    }
    Value value {0, -1};
    // A call that would return an argument's own node is the tree walker's, which returns that node.
    if (!CompiledFunctionMachine::run(*form, values, task, scope, value) || value.origin >= 0) return false;
    result = OMStored::factory(value.number);
    return result != nullptr;
}

bool CompiledFunction::callWithInts(Task& task, const int64_t* arguments, const OMScope& scope, int64_t& value) const {
    Value values[8];
    if (fParameters.size() > std::size(values)) return false;
    for (size_t i = 0; i < fParameters.size(); ++i) values[i] = Value{arguments[i], -1};
    Value result {0, -1};
    if (!CompiledFunctionMachine::run(*this, values, task, scope, result)) return false;
    value = result.number;
    return true;
}

} // namespace Qvl
