// The compiled form of a script function over Int values: a body of `if` statements over one comparison,
// `return` statements and values of parameters, Int literals, `+ - *` and calls of such functions by name,
// turned once into register instructions and run by a machine with a stack of its own in place of the
// resumable gets of the call and its body.
//
// What such a call does can be told from the tree walker's only by its result: its call scopes bind the
// parameters, `this` and `arguments`, which only its own body could read, and the body reads nothing but its
// parameters; the functions it calls are found by name from the first call's caller, as every lookup from the
// call scopes would find them (a name bound by a call scope of the run is not compiled); nothing runs between
// its instructions, so no lookup could change. A run that meets anything else (a result past the Int range, a
// call with other arguments, a recursion deeper than the tree walker surely goes, the slice's end) stops and
// hands the whole call to the tree walker: nothing of it is observable yet.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class OMExpression;
class OMScope;
class OMStored;
class Task;

class CompiledFunction {
public:
    // The compiled form of the Function node's body, made at its first use and kept beside its signature; null
    // when the body or the signature holds anything but what the form takes.
    static const CompiledFunction* formOf(const OMStored& function);
    ~CompiledFunction();

    // The call of `function` with `arguments` from `scope`, as the tree walker makes it without a this-node:
    // true with `result` set when the compiled form ran it whole; false when the tree walker is to make it
    // (nothing of the call has been done).
    static bool call(const OMStored& function, Task& task, const OMArgList& arguments, const OMScope& scope,
                     OMNodePtr& result);

    // The call of this function with Int `arguments` (as many as its parameters) from `scope`, made by
    // compiled code: true with `value` when it ran whole, false when the tree walker is to make it.
    bool callWithInts(Task& task, const int64_t* arguments, const OMScope& scope, int64_t& value) const;

    size_t parameterCount() const { return fParameters.size(); }

    // The function `name` is from `scope`, as a call by name finds it (an entry of a scope, a Function), when
    // it has a compiled form; else null.
    static const CompiledFunction* find(const std::string& name, const OMScope& scope);

    // How many calls the compiled form has run whole in this process (the tests ask it).
    static uint64_t completedRuns();

    // The resumable steps the tree walker counts for a call by name of such a function, its call scope and its
    // return, besides those of the body.
    static constexpr int32_t CALL_STEPS = 20;

private:
    CompiledFunction() = default;

    using Register = uint16_t;
    enum class Code : uint8_t {
        ARITHMETIC,   // dst = a op b
        JUMP_UNLESS,  // to target unless a op b
        JUMP,         // to target
        CALL,         // dst = callee target (arguments: count registers from fCallArguments[a])
        RETURN,       // the value of register a
        FELL_OFF,     // the end of the body without a return: the tree walker's
    };
    struct Instruction {
        Code code;
        BinOp op;
        Register dst;
        Register a;
        Register b;
        uint16_t count;
        uint32_t target;
    };
    // A register's value: the number, and the argument of the run's first call whose node it is (-1: a
    // computed value), so that a call that would return its argument's own node is left to the tree walker.
    struct Value {
        int64_t number;
        int32_t origin;
    };
    friend class CompiledFunctionMachine;

    bool compileStatement(const OMNodePtr& node);
    bool compileStatement(const OMExpression& expression);
    bool compileValue(const OMNodePtr& node, Register& reg);
    Register newRegister(int64_t constant);
    bool hasParameter(const std::string& name) const;

    std::vector<std::string> fParameters;
    // The registers a call starts with: the parameters (set by the call), then constants and temporaries.
    std::vector<Value> fInitial;
    std::vector<Instruction> fCode;
    // The names of the functions the body calls, and the argument registers of its calls.
    std::vector<std::string> fCallees;
    std::vector<Register> fCallArguments;
    // The functions the names were found to be in the run fResolvedRun, by callee.
    mutable std::vector<const CompiledFunction*> fResolved;
    mutable uint64_t fResolvedRun = 0;
};

} // namespace Qvl
