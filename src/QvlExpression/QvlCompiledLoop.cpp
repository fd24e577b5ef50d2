// The compiled form of a `while` loop over Int variables: compilation from the parsed tree, and the run of whole
// iterations over registers, written back to the variables' nodes only once an iteration has fully succeeded.
#include "QvlExpression/QvlCompiledLoop.h"

#include <iterator>

#include "QvlExpression/QvlCompiledFunction.h"
#include "QvlExpression/QvlCompiledShapes.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

using namespace CompiledShapes;

namespace {

// The resumable steps the tree walker counts for one assignment of a value operator or sum, got directly, and
// for a loop condition of a value operator (see OMExpressionBinary::get_yielding and resolve_yielding).
constexpr int32_t STEPS_PER_ASSIGNMENT = 11;
constexpr int32_t STEPS_PER_CONDITION = 11;

} // namespace

std::unique_ptr<CompiledLoop> CompiledLoop::compile(const OMNodePtr& condition, const OMNodePtr& body) {
    std::unique_ptr<CompiledLoop> loop(new CompiledLoop());
    if (!loop->compileCondition(condition) || !loop->compileStatement(body)) return nullptr;
    const size_t variables = loop->fVariables.size();
    if (variables >= OTHER_REGISTERS || loop->fOthers.size() >= OTHER_REGISTERS) return nullptr;
    // The variables take the first registers, the literals and intermediate values the ones after them.
    const auto place = [variables](Register& reg) {
        if (reg >= OTHER_REGISTERS) reg = static_cast<Register>(variables + (reg - OTHER_REGISTERS));
    };
    for (Instruction& instruction : loop->fBody) {
        place(instruction.dst);
        if (!instruction.call) {
            place(instruction.a);
            place(instruction.b);
        }
    }
    for (Call& call : loop->fCalls) {
        for (Register& argument : call.arguments) place(argument);
    }
    place(loop->fConditionA);
    place(loop->fConditionB);
    loop->fRegisters.assign(variables, 0);
    loop->fRegisters.insert(loop->fRegisters.end(), loop->fOthers.begin(), loop->fOthers.end());
    loop->fOthers.clear();
    loop->fWritten.assign(variables, nullptr);
    return loop;
}

// Numbered from OTHER_REGISTERS while the variables are still being found; compile moves them past the
// variables.
CompiledLoop::Register CompiledLoop::newRegister(int64_t initial) {
    fOthers.push_back(initial);
    return static_cast<Register>(OTHER_REGISTERS + fOthers.size() - 1);
}

CompiledLoop::Register CompiledLoop::variable(const OMExpressionLValueStr& name, bool write) {
    size_t index = 0;
    while (index < fVariables.size() && fVariables[index].name != name.getIdentifier()) ++index;
    if (index == fVariables.size()) fVariables.push_back(Variable{name.getIdentifier(), {}, {}});
    Variable& variable = fVariables[index];
    (write ? variable.writers : variable.readers).push_back(&name);
    return static_cast<Register>(index);
}

bool CompiledLoop::compileValue(const OMNodePtr& node, Register& reg) {
    return CompiledShapes::compileValue(
        node, reg,
        [this](const OMExpressionLValueStr& name, Register& variableReg) {
            variableReg = variable(name, false);
            return true;
        },
        [this](int64_t number) { return newRegister(number); },
        [this](BinOp op, Register a, Register b) {
            const Register into = newRegister(0);
            fBody.push_back({op, into, a, b});
            return into;
        },
        [this](const OMExpressionLValueStr& call, const std::vector<Register>& arguments, Register& callReg) {
            callReg = newRegister(0);
            fBody.push_back({BinOp::ADD, callReg, static_cast<Register>(fCalls.size()), 0, true});
            fCalls.push_back(Call{call.getIdentifier(), arguments, nullptr});
            fStepsPerIteration += CompiledFunction::CALL_STEPS;
            return true;
        });
}

bool CompiledLoop::compileStatement(const OMNodePtr& node) {
    if (const auto* const list = OMExpression::of<const OMExpressionSequence>(node)) {
        const BinOp op = list->getBinOp();
        if ((op != BinOp::SEMICOLON && op != BinOp::COMMA) || list->getNodeCount() == 0) return false;
        for (size_t i = 0; i < list->getNodeCount(); ++i) {
            if (!compileStatement(list->getNode(i))) return false;
        }
        // The list's own get and its continuation.
        fStepsPerIteration += 2;
        return true;
    }
    const auto* const binary = OMExpression::of<const OMExpressionBinary>(node);
    if (!binary || binary->getBinOp() != BinOp::ASSIGN) return false;
    const OMExpressionLValueStr* const target = bareNameOf(binary->getNode1());
    if (!target) return false;
    Register value = 0;
    const size_t instructions = fBody.size();
    if (!compileValue(binary->getNode2(), value)) return false;
    const Register into = variable(*target, true);
    if (fBody.size() > instructions && fBody.back().dst == value) {
        // The value is the last instruction's own register, read nowhere else: that instruction writes the
        // variable instead.
        fBody.back().dst = into;
    } else {
        fBody.push_back({BinOp::ASSIGN, into, value, value});
    }
    fStepsPerIteration += STEPS_PER_ASSIGNMENT;
    return true;
}

bool CompiledLoop::compileCondition(const OMNodePtr& node) {
    const auto* const comparison = OMExpression::of<const OMExpressionBinary>(node);
    if (!comparison || !isComparison(comparison->getBinOp())) return false;
    // The condition's operands are values read at the end of the iteration: they are bare names or literals, so
    // that computing them needs no instruction ahead of the body's.
    const OMNodePtr& a = comparison->getNode1();
    const OMNodePtr& b = comparison->getNode2();
    const auto isOperand = [](const OMNodePtr& operand) {
        return bareNameOf(operand) || (operand && operand->getType() == OMType::Int && operand->asStoredNode());
    };
    if (!isOperand(a) || !isOperand(b)) return false;
    if (!compileValue(a, fConditionA) || !compileValue(b, fConditionB)) return false;
    fConditionOp = comparison->getBinOp();
    fStepsPerIteration += STEPS_PER_CONDITION;
    return true;
}

bool CompiledLoop::load(const OMScope& scope) {
    // The functions called, found as the tree walker's call by name finds them from the loop's scope.
    for (Call& call : fCalls) {
        call.function = CompiledFunction::find(call.name, scope);
        if (!call.function || call.function->parameterCount() != call.arguments.size()) return false;
    }
    for (size_t index = 0; index < fVariables.size(); ++index) {
        const Variable& variable = fVariables[index];
        // Every occurrence of the name has remembered, from this scope and since the last change of any scope's
        // keys, the entry its access goes to, and it is the same entry for all: so the passes read and write
        // where each access of the tree walker's would.
        const OMNodePtr* entry = nullptr;
        for (const OMExpressionLValueStr* const writer : variable.writers) {
            // A write the entry would refuse or take the full way for is the tree walker's.
            const OMNodePtr* const written = scope.writableRememberedEntry(writer->rememberedPlace(), variable.name);
            if (!written || (entry && written != entry)) return false;
            entry = written;
        }
        for (const OMExpressionLValueStr* const reader : variable.readers) {
            const OMNodePtr* const read = scope.rememberedEntry(reader->rememberedPlace());
            if (!read || (entry && read != entry)) return false;
            entry = read;
        }
        if (!entry || !*entry) return false;
        OMStored* const stored = (*entry)->asStoredNode();
        if (variable.writers.empty()) {
            if (!stored || stored->OMStored::getType() != OMType::Int) return false;
            fRegisters[index] = stored->OMStored::getInt();
            continue;
        }
        // A written variable's Int node, which nothing but its entry holds, changes in place: nothing can tell
        // that from the new node the assignment would store.
        if (!stored || !stored->isPlainInt() || entry->use_count() != 1) return false;
        fRegisters[index] = stored->OMStored::getInt();
        fWritten[index] = stored;
    }
    return true;
}

bool CompiledLoop::runsToTheEnd(std::shared_ptr<CompiledLoop>& form, bool& tried, const OMNodePtr& condition,
                                const OMNodePtr& body, Task& task, const OMScope& scope) {
    if (!tried) {
        tried = true;
        form = compile(condition, body);
    }
    return form && form->run(task, scope) == Outcome::CONDITION_FALSE;
}

CompiledLoop::Outcome CompiledLoop::run(Task& task, const OMScope& scope) {
    // Between two passes of this run nothing but the passes themselves runs, and they change only the values of
    // the written nodes: the variables are where and what load found them, and their registers hold their values.
    if (!load(scope)) return Outcome::HANDED_OVER;
    // A loop without calls does not test each instruction for one.
    return fCalls.empty() ? passes<false>(task, scope) : passes<true>(task, scope);
}

template <bool WITH_CALLS>
CompiledLoop::Outcome CompiledLoop::passes(Task& task, const OMScope& scope) {
    int64_t* const registers = fRegisters.data();
    for (;;) {
        for (const Instruction& instruction : fBody) {
            if (WITH_CALLS && instruction.call) {
                // A call that does not run whole leaves the whole pass to the tree walker, as a result out of
                // range does below.
                const Call& call = fCalls[instruction.a];
                int64_t arguments[8];
                if (call.arguments.size() > std::size(arguments)) return Outcome::HANDED_OVER;
                for (size_t i = 0; i < call.arguments.size(); ++i) arguments[i] = registers[call.arguments[i]];
                if (!call.function->callWithInts(task, arguments, scope, registers[instruction.dst])) {
                    return Outcome::HANDED_OVER;
                }
                continue;
            }
            if (instruction.op == BinOp::ASSIGN) {
                registers[instruction.dst] = registers[instruction.a];
                continue;
            }
            // A result past the Int range, which the tree makes a Float, leaves the whole pass to it: nothing
            // of the pass has been written yet (the registers are loaded again at the next run).
            OMNodeOperands::IntResult value;
            if (!OMNodeOperands::intOperationValue(instruction.op, registers[instruction.a], registers[instruction.b],
                                                   value) ||
                value.isBool) {
                return Outcome::HANDED_OVER;
            }
            registers[instruction.dst] = value.number;
        }
        OMNodeOperands::IntResult condition;
        if (!OMNodeOperands::intOperationValue(fConditionOp, registers[fConditionA], registers[fConditionB],
                                               condition) ||
            !condition.isBool) {
            return Outcome::HANDED_OVER;
        }
        for (size_t index = 0; index < fWritten.size(); ++index) {
            if (fWritten[index]) fWritten[index]->setIntInPlace(registers[index]);
        }
        // The step test of the loop counts one of them.
        task.countStepsDone(fStepsPerIteration - 1);
        if (!condition.truth) return Outcome::CONDITION_FALSE;
        if (task.mustYieldAfterStep()) return Outcome::SLICE_OVER;
    }
}

} // namespace Qvl
