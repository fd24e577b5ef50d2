// The abstract base of every parsed script expression. Expressions are read-only after parsing, evaluated,
// assigned through and printed by resumable operations, and compared, ordered and hashed structurally.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class OMExpressionLValue;
class OMExpressionUnary;

class OMExpression : public virtual std::enable_shared_from_this<OMExpression> {
public:
    OMExpression() = default;
    virtual ~OMExpression() = default;

    // Evaluates the expression; `result` stays empty when evaluation fails or yields nothing.
    virtual void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                              const OMScopePtr& scope, ScriptPhase phase) const = 0;
    // A plain run-time read: the five-argument form with GET and RUN.
    virtual void get_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope) const;
    // Adds the names a `var` statement in a function body declares to the signature.
    virtual bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                       bool& inLocalSequence) const = 0;
    // Assigns `value` through the expression.
    virtual void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                              ScriptPhase phase) = 0;
    // The kind code: 1 keyword, 2-6 l-values, 7 unary, 8 binary, 9 ternary, 10 sequence.
    virtual uint32_t getExpressionType() const = 0;
    // The expression when it is one of `Kind`'s (its EXPRESSION_TYPE), else null.
    template <class Kind>
    static Kind* as(OMExpression* expression) {
        if (!expression || expression->getExpressionType() != Kind::EXPRESSION_TYPE) return nullptr;
        return dynamic_cast<Kind*>(expression);
    }
    template <class Kind>
    static const Kind* as(const OMExpression* expression) {
        if (!expression || expression->getExpressionType() != Kind::EXPRESSION_TYPE) return nullptr;
        return dynamic_cast<const Kind*>(expression);
    }
    // The expression an Expression node holds when it is one of `Kind`'s, else null; the node keeps it.
    template <class Kind>
    static Kind* of(const IOMNode& node) {
        return node.getType() == OMType::Expression ? as<Kind>(node.getExpression().get()) : nullptr;
    }
    template <class Kind>
    static Kind* of(const OMNodePtr& node) {
        return node ? of<Kind>(*node) : nullptr;
    }
    // The expression as a unary expression without a type test through the virtual bases; null for others.
    virtual const OMExpressionUnary* asUnaryExpression() const { return nullptr; }
    // The expression as an l-value, likewise; null for the other kinds.
    virtual const OMExpressionLValue* asLValueExpression() const { return nullptr; }
    // True for a bare variable name: an l-value by name without parent and without argument list, whose run-time
    // read or write the scope answers at once.
    virtual bool isBareName() const { return false; }
    // True when a fresh run-time get with this access in this scope completes at once, without frames, and
    // without a step that could suspend.
    virtual bool getsValueDirectly(AccessType, const OMScopePtr&) const { return false; }
    // That get, once getsValueDirectly (or, for a bare name, isBareName) said yes: the run-time get the
    // resumable operation would do, in its order, without frames. The scope is a Map.
    virtual void getValueDirectly(const TaskPtr&, OMNodePtr&, AccessType, const OMScopePtr&) const {}
    virtual uint64_t hash() const = 0;
    // The script text of the expression.
    virtual std::string toString() const = 0;
    // The text of an operand of an operator: in parentheses when the operand is a comma list, an assignment
    // (unless `assignmentToo` is false) or a conditional (with `conditionalToo`), and when it is a block of
    // statements, whose text would otherwise bind to the operators around it and read back as another program,
    // or not at all: a block ends the expression it stands in at its '}', so it is written "({...})", except
    // where a bracket of the construct around it follows (`delimited`: an element, an argument, an index, a
    // condition), where its braces are enough.
    static std::string operandText(const OMNodePtr& node, bool conditionalToo, bool assignmentToo = true,
                                   bool delimited = false);
    // What encloses such an operand ("(" and ")", "{" and "}", "({" and "})"), empty texts when it needs nothing.
    struct OperandBrackets {
        const char* open;
        const char* close;
    };
    static OperandBrackets operandBrackets(const OMNodePtr& node, bool conditionalToo, bool assignmentToo,
                                           bool delimited = false);
    // The text of an operand of a statement list (`listOp` ';') or a comma list (','), the `first` of its
    // operands or a later one: a block in a comma list is written as an operand, "({...})", and a later operand
    // that is itself a list keeps its brackets, so that the list reads back with the same operands (both lists
    // join from the left, and inside braces a ';' and a ',' join the statements in the order they come).
    static std::string listOperandText(BinOp listOp, const OMNodePtr& node, bool first);

    // How deep the expression's tree reaches: one more than its deepest operand, an operand that is a plain
    // value counting 0 and an Array or Map literal its own levels. Worked out on the first call and kept, as
    // the hash is; only the parser asks, to cap the depth of every tree it builds, so that the recursive walks
    // over parsed trees (text, hash, compare, release, evaluation) stay within the stack.
    uint32_t getTreeDepth() const {
        if (fTreeDepth == 0) fTreeDepth = computeTreeDepth();
        return fTreeDepth;
    }
    // The same for any node: 0 for a plain value, an expression's or function body's depth, and one more than
    // the deepest child for a stored Array or Map. Counting stops at a depth beyond any cap (MAX_COUNTED_DEPTH).
    static uint32_t treeDepthOf(const OMNodePtr& node);
    static constexpr uint32_t MAX_COUNTED_DEPTH = 100000;

    // Whether the parser's fold of this expression found no value while parsing. An operator that needs the
    // value of such an operand finds none either, and the parser does not try it: a chain of them would walk
    // the whole chain below again at every level.
    bool isUnfoldable() const { return fUnfoldable; }
    void markUnfoldable() const { fUnfoldable = true; }

    // The script error line of what gave no value where a value was needed ("TEXT gave no value", the text cut
    // to a line's length): a call that was made and gave none, or a built-in's name an operator was given. The
    // text is made only when a script error is wanted.
    static void logNoValue(const OMExpression& expression);
    static void logNoValue(const IOMNode& node);
    // logNoValue of an Expression node that resolution takes as final at run time (see lacksValue).
    static void logResolvedWithoutValue(const IOMNode& node);
    // Whether an operand that an operator resolved (a return's value unwrapped, a break taken care of) has no
    // value to work on: it is missing, or an Expression node. While folding, that is an operand not known yet;
    // at run time it is program text left over where a value was missed (told there), or a keyword or a
    // built-in's name, which is told here.
    static bool lacksValue(const OMNodePtr& resolved, ScriptPhase phase) {
        if (!resolved) return true;
        if (resolved->getType() != OMType::Expression) return false;
        if (phase == ScriptPhase::RUN) logResolvedWithoutValue(*resolved);
        return true;
    }

    // True for a value that is neither a container, an expression nor a function: it is resolved, and no
    // `break` or wrapped return, without a walk or a look at its expression.
    static bool isPlainValue(const IOMNode& node) {
        switch (node.getType()) {
        case OMType::Array:
        case OMType::Map:
        case OMType::Expression:
        case OMType::Function:
            return false;
        default:
            return true;
        }
    }

    virtual bool operator==(const OMExpression& other) const = 0;
    virtual bool operator!=(const OMExpression& other) const { return !(*this == other); }
    virtual bool operator<(const OMExpression& other) const = 0;
    virtual bool operator<=(const OMExpression& other) const { return *this < other || *this == other; }
    virtual bool operator>(const OMExpression& other) const { return !(*this < other) && !(*this == other); }
    virtual bool operator>=(const OMExpression& other) const { return !(*this < other); }

protected:
    // The set of a kind that cannot be assigned: logs `message` as an error and fails.
    static void refuseSet_yielding(const TaskPtr& task, bool& success, const char* message);

    // The get of a kind whose value follows from its resolved operands without a pause (unary, conditional,
    // sequence): `Kind::resolve_yielding` fills a `Kind::Resolution`, from which `Kind::valueOfResolution`
    // makes the value; a kind with `answersBeforeResolution` may end the get before anything is resolved.
    // The kinds keep these members to themselves and befriend this class for them. Defined in
    // QvlOMExpressionResolvedGet.h, which only the kinds' sources include.
    template <class Kind>
    static void getResolved_yielding(const Kind& kind, const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, ScriptPhase phase);

    // How an operand resolves at run time: a literal value is its own value; a bare name is read (or, with
    // GET_CREATE, found or created) in the scope; a value expression computes directly (getsValueDirectly);
    // anything else may take steps. `nested`: whether a value expression counts (it is looked at one level
    // deep only, so that the test stays cheap).
    // `expression` is set to the operand's expression for BARE_NAME and VALUE_EXPRESSION; the operand node holds
    // it.
    enum class OperandShape { LITERAL, BARE_NAME, VALUE_EXPRESSION, OTHER };
    static OperandShape operandShape(const IOMNode& node, bool nested, AccessType accessType, const OMScopePtr& scope,
                                     const OMExpression*& expression);
    // What a parsed operand node is, whatever the access or scope of a read: LITERAL, BARE_NAME, OTHER (a
    // container, a function, no expression) or VALUE_EXPRESSION for any other expression, with its expression.
    // A tree does not change after parsing, so an expression may learn this once per operand.
    static OperandShape parsedOperandForm(const IOMNode& node, const OMExpression*& expression);
    // The value of an operand of one of these shapes, as the resolution of the operand gives it: a literal is
    // its own value, an expression's get that gives nothing leaves the operand node itself.
    static void resolveDirectOperand(const TaskPtr& task, OMNodePtr& value, OperandShape shape,
                                     const OMExpression* expression, const OMNodePtr& node, AccessType accessType,
                                     const OMScopePtr& scope) {
        if (shape == OperandShape::LITERAL) {
            value = node;
            return;
        }
        expression->getValueDirectly(task, value, accessType, scope);
        if (!value) value = node;
    }
    // Whether the scope reads (GET), or finds or creates (GET_CREATE), a bare name at once: always for a read,
    // which is a synchronous lookup; for GET_CREATE in every scope but a function scope, whose walk through
    // enclosing scopes may take steps. The scope must be a Map by then.
    static bool namesAnswerAtOnce(AccessType accessType, const OMScopePtr& scope);

    // Expressions of different kinds order by their kind code. True when `other` is of another kind than
    // `ownType`, with `less` set to that order; the members of one kind then order by their own fields.
    static bool isOrderedByType(uint32_t ownType, const OMExpression& other, bool& less) {
        const uint32_t otherType = other.getExpressionType();
        if (otherType == ownType) return false;
        less = otherType > ownType;
        return true;
    }
    // Within a kind, by a code of the kind (its operator, token or index). True when the codes differ, with
    // `less` set to their order.
    template <class Code>
    static bool isOrderedByCode(Code code, Code otherCode, bool& less) {
        if (code == otherCode) return false;
        less = code < otherCode;
        return true;
    }
    // Within a kind, by the operands in order, each pair by value: the first pair that differs decides.
    // Every operand is there.
    using OperandPair = std::pair<const OMNodePtr*, const OMNodePtr*>;
    static bool isLessByOperands(std::initializer_list<OperandPair> operands);

    // The kind's own depth: 1 for an expression without operands; a kind with operands overrides it with
    // deeperOf over each of them.
    virtual uint32_t computeTreeDepth() const { return 1; }
    // The larger of `depth` and one more than the depth of `node`.
    static uint32_t deeperOf(uint32_t depth, const OMNodePtr& node);

    // Cached structural hash; 0 means not computed yet.
    mutable uint64_t fHash = 0;
    // Cached tree depth; 0 means not computed yet.
    mutable uint32_t fTreeDepth = 0;
    mutable bool fUnfoldable = false;
};

} // namespace Qvl
