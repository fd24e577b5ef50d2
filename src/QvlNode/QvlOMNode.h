// Default behaviour shared by every node kind: data-structure links, child access, conversions, setters,
// the resumable set operations, display text, hash and the script error log.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlNodeOperations.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class OMNode : public virtual IOMNode {
public:
    OMNode() = default;
    ~OMNode() override = default;

    // --- structure and child access ---
    bool accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                              const std::string& attribute, OMNodePtr& result) override;
    bool accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType, size_t index,
                              OMNodePtr& result) override;
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, const std::string& attribute,
                                       OMNodePtr& result) override;
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, size_t index,
                                       OMNodePtr& result) override;
    void accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                         const OMArgList& unresolvedArgs, AccessType accessType,
                                         const std::string& attribute, OMNodePtr& result) override;
    void accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                         const OMArgList& unresolvedArgs, AccessType accessType, size_t index,
                                         OMNodePtr& result) override;
    bool accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args, size_t index,
                                      OMNodePtr& result) const override;
    bool accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args, const std::string& attribute,
                                      OMNodePtr& result) const override;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, size_t index,
                                               OMNodePtr& result) const override;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, const std::string& attribute,
                                               OMNodePtr& result) const override;
    void accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                 const OMArgList& args, size_t index,
                                                 OMNodePtr& result) const override;
    void accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                 const OMArgList& args, const std::string& attribute,
                                                 OMNodePtr& result) const override;
    bool atEnd(const OMMap::const_iterator& position) const override;
    bool atEnd(const OMArray::const_iterator& position) const override;
    bool clear() override;
    OMNodePtr clone(size_t nestLevel) const override;
    bool contains(size_t index) const override;
    bool contains(const std::string& attribute) const override;
    bool erase(const std::string& attribute) override;
    bool erase(size_t index) override;
    OMNodePtr getDataStructureParent() override;
    size_t getDataStructureIdx() const override;
    std::string getDataStructureKey() const override;
    OMNodePtr getOMNode(const std::string& attribute) const override;
    OMNodePtr getOMNode(size_t index) const override;
    std::string getSelector() const override;
    size_t getSize() const override;
    OMType getType(const std::string& attribute) const override;
    OMType getType(size_t index) const override;
    OMType getType() const override;
    bool isDataStructure() const override;
    OMNodePtr pop() override;
    bool push(const OMNodePtr& node) override;
    bool setDataStructureParent(const OMNodePtr& parent, const std::string& key) override;
    bool setIsDataStructure(bool value) override;

    // --- conversions, typed getters and setters ---
    int64_t getAsBits() const override;
    bool getAsBool() const override;
    std::string getAsIdentifier() const override;
    double getAsNum() const override;
    std::string getAsString() const override;
    bool getBool() const override;
    int64_t getDate() const override;
    double getFloat() const override;
    std::shared_ptr<OMExpression> getExpression() const override;
    const std::string& getFunctionName() const override;
    std::shared_ptr<FunctionSignature> getFunctionSignature() const override;
    const GUIDClass* getGUID() const override;
    int64_t getInt() const override;
    std::vector<std::string> getMapKeys() const override;
    std::shared_ptr<OMStored> getOMStoredPtr() override;
    const OMStored* asStoredNode() const override { return nullptr; }
    using IOMNode::asStoredNode;
    std::string getString() const override;
    OMNodePtr set(const OMNodePtr& from) override;
    OMNodePtr set(const IOMNode& from) override;
    bool set(const std::shared_ptr<FunctionSignature>& signature,
             const std::shared_ptr<OMExpression>& expression) override;
    bool set(const std::shared_ptr<OMExpression>& expression) override;
    bool set(const std::shared_ptr<OMMap>& map) override;
    bool set(const OMArgList& array) override;
    bool set(const char* text) override;
    bool set(const std::string& text) override;
    bool set(int64_t value) override;
    bool set(double value) override;
    bool set(bool value) override;
    OMNodePtr setSync(size_t index, OMNodePtr& value) override;
    OMNodePtr setSync(const std::string& attribute, OMNodePtr& value) override;
    OMNodePtr setSyncToCloned(size_t index, const OMNodePtr& value) override;
    OMNodePtr setSyncToCloned(const std::string& attribute, const OMNodePtr& value) override;
    bool setDate(int64_t value) override;
    bool setEmptyArray() override;
    bool setEmptyMap() override;
    bool setError() override;
    bool setNaN() override;
    bool setNull() override;
    bool setNum(double value) override;
    bool setTo(const IOMNode& from, size_t nestLevel) override;
    bool setUndefined() override;

    // --- resumable set and set-and-access ---
    void set_yielding(const TaskPtr& task, OMNodePtr& result, size_t index, const OMNodePtr& value) override;
    void set_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& attribute,
                      const OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, size_t index, OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, const std::string& attribute,
                               OMNodePtr& value) override;
    void setAndAccess_yielding(const TaskPtr& task, bool& success, OMNodePtr& value) override;

    // --- text and hash ---
    std::string toString() const override;
    size_t hash() const override;

    // --- texts within the text cap (OMStored::maxTextLength) ---
    // The text value (getAsString) or the display text (toString) of a node, true when it stays within the
    // cap. False when it would pass it: the walk over containers then stops at the first entry after the
    // cap, so that no text much longer than the cap is built, and `text` holds a part of it.
    // The text of a node that holds containers nested deeper than the walk limit is no text either: left out,
    // the deeper part would stand for a value it is not. On false, `failure` is set to the Error that is the
    // operation's value, with its reason in the script error log ("text too long", or "text of containers
    // nested deeper than 1000 levels").
    static bool textValueWithinCap(const IOMNode& node, std::string& text, IOMNode& failure);
    static bool displayTextWithinCap(const IOMNode& node, std::string& text, IOMNode& failure);
    // What an operation whose text would pass the cap gives: "text too long" in the script error log, and
    // `result` the Error that is its value. False when the node cannot be set.
    static bool setTextTooLong(IOMNode& result);
    // The same for a text of containers nested deeper than the walk limit.
    static bool setTextTooDeep(IOMNode& result);
    // The text value of a node that a script writes out (output, a file, the value of a statement), without
    // the cap: false for one that holds containers nested deeper than the walk limit, with `text` empty and
    // the reason in the script error log (the caller gives the Error).
    static bool textValueToWrite(const IOMNode& node, std::string& text);

    // --- evaluation: resolution, return wrappers and operation registration ---
    // A node that is no stored node evaluates to itself.
    void eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                       HandleReturnValue handleReturnValue) override;

    // The value of a node: containers are rebuilt from their resolved children, Expression nodes are
    // evaluated (folded as far as possible while parsing, or read through the expression's own get with
    // GET_CREATE), a named function is entered into the scope, and every other node is its own value.
    // `result` is the node itself after a failed check; empty only when the node is or an evaluation
    // gives nothing.
    static void getResolvedNode_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                         const OMNodePtr& node, const OMScopePtr& scope, ScriptPhase phase,
                                         HandleReturnValue handleReturnValue);
    // True when a fresh run-time resolution of the node with GET (getResolvedNode_yielding, no suspended frame
    // at the task's cursor) completes without a frame and without a step that could suspend: a plain value, a
    // bare name, an expression that gets its value directly, a `return` of one of these.
    static bool resolvesAtOnce(const IOMNode& node, const OMScopePtr& scope);
    // Resolves the arguments of a call in order into a new list; `allResolved` tells whether every value
    // is resolved for the phase. An empty unresolved handle leaves `resolvedList` empty.
    static void resolveArgumentList_yielding(const TaskPtr& task, OMArgList& resolvedList, AccessType accessType,
                                             const OMArgList& unresolvedList, bool& allResolved,
                                             const OMScopePtr& scope, ScriptPhase phase);
    // A value about to be kept by a container or bound as an argument, given the node it was resolved from.
    // A value without children may be a literal of the parsed tree, reached directly or through a
    // conditional or a `return`; unless it was read from a variable, member or element (a place named by an
    // l-value that is no call), it is replaced by a level-0 clone, so that no script changes its own
    // literals. Containers, functions and expressions, and the nodes of variables, are kept as they are.
    static OMNodePtr detachLiteral(const OMNodePtr& value, const OMNodePtr& source);
    // A new, empty list on every call.
    static OMArgList resolvedArgumentListFactory();
    static OMArgList unresolvedArgumentListFactory() { return std::make_shared<OMArray>(); }

    // The registration of the operators the parser reads: each builds the expression, wraps it in an
    // Expression node and, except for keywords, folds it at once. `result` is the folded value when that is
    // resolved for the parse phase, else the Expression node; empty on failure.
    static void registerBinaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, BinOp op, OMNodePtr& node1,
                                                 const OMNodePtr& node2);
    static void registerTernaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, TernOp op,
                                                  const OMNodePtr& node1, const OMNodePtr& node2,
                                                  const OMNodePtr& node3);
    static void registerUnaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, UnOp op,
                                                const OMNodePtr& node);
    static void registerKeywordOperation_yielding(const TaskPtr& task, OMNodePtr& result, Token token);
    // A call of the named script function, and a call of a built-in.
    static void registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr& parent,
                                                   const std::string& name, const OMArgList& arguments);
    static void registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr& parent,
                                                   Token token, const OMArgList& arguments);

    bool isKeyword() const override;
    bool isKeyword(Token token) const override;
    bool isLValue() const override;
    bool isResolved(ScriptPhase phase) const override;
    bool isScalar() const override;
    bool isWrappedReturnValue() const override;
    OMNodePtr unwrapReturnValue() override;
    std::shared_ptr<OMStored> wrapReturnValue() override;

    // --- operators: binary, unary and ternary operations and comparisons ---
    // Binary operation on two operands. The result is written into a new node, or into an operand whose
    // reuse is granted (node1 first) when it is not an element of a container; empty only when a check fails.
    static OMNodePtr binaryOperation(BinOp binOp, IOMNode& node1, NodeReuse node1Reuse, IOMNode& node2,
                                     NodeReuse node2Reuse);
    // The evaluator's form: the handles and the scope must not be empty.
    static OMNodePtr binaryOperation(BinOp binOp, const OMNodePtr& node1, NodeReuse node1Reuse,
                                     const OMNodePtr& node2, NodeReuse node2Reuse, const OMScopePtr& scope);
    // On copies of both operands, which stay unchanged; the result is the copy of node1.
    static OMNodePtr binaryOperation(BinOp binOp, const IOMNode& node1, const IOMNode& node2);

    // Unary operation (codes 6 to 11); the increments and decrements are reached through their members.
    static std::shared_ptr<OMStored> unaryOperation(UnOp unOp, IOMNode& node, NodeReuse nodeReuse);
    // The evaluator's form: `return` wraps the operand instead of copying it.
    static OMNodePtr unaryOperation(UnOp unOp, const OMNodePtr& node, const OMScopePtr& scope,
                                    NodeReuse nodeReuse);
    // On a copy of the operand, which stays unchanged.
    static std::shared_ptr<OMStored> unaryOperation(UnOp unOp, const IOMNode& node);

    // Picks node2 when node1 holds, else node3; the chosen node itself is returned.
    static OMNodePtr ternaryOperation(TernOp ternOp, const OMNodePtr& node1, const OMNodePtr& node2,
                                      const OMNodePtr& node3, const OMScopePtr& scope);

    // The operator members, in their fixed order. Each is called on the left (or only) operand, writes its
    // value into `result` (which may be the operand itself, so every operand is read before the write) and
    // returns true on success.
    virtual bool binop_add(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_bit_and(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_bit_or(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_bit_xor(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_bool_and(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_bool_or(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_divide(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_identical(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_ne(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_not_identical(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_eq(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_gt(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_ge(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_lt(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_compare_le(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_index(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_multiply(const OMNodePtr& result, const IOMNode& other);
    virtual bool binop_subtract(const OMNodePtr& result, const IOMNode& other);
    virtual bool unop_bit_not(const std::shared_ptr<OMStored>& result) const;
    virtual bool unop_bool_not(const std::shared_ptr<OMStored>& result) const;
    virtual bool unop_negative(const std::shared_ptr<OMStored>& result) const;
    virtual bool unop_positive(const std::shared_ptr<OMStored>& result) const;
    // The four increments and decrements change this node in place; a prefix form yields the new value,
    // a postfix form the old one.
    virtual bool unop_post_decrement(const std::shared_ptr<OMStored>& result);
    virtual bool unop_post_increment(const std::shared_ptr<OMStored>& result);
    virtual bool unop_pre_decrement(const std::shared_ptr<OMStored>& result);
    virtual bool unop_pre_increment(const std::shared_ptr<OMStored>& result);
    virtual bool unop_typeof(const std::shared_ptr<OMStored>& result) const;

    // Comparisons of this node with another through binaryOperation; an Error or Undefined outcome is false.
    bool cmpOp_EQ(const IOMNode& other, NodeReuse reuse) override;
    bool cmpOp_GT(const IOMNode& other, NodeReuse reuse) override;
    bool cmpOp_LT(const IOMNode& other, NodeReuse reuse) override;
    bool cmpOp_NE(const IOMNode& other, NodeReuse reuse) override;
    // --- end of operators ---

    // --- script error log (process-wide) ---
    static void logScriptError(const char* message);
    static void setLogScriptError(bool value);
    static bool getLogScriptError();
    // Whether a script error text is read by anyone: the log is on, or a task keeps its work's first error.
    // A text that costs something to make is made only then.
    static bool isScriptErrorWanted();
    static void setScriptErrorLogFile(const std::string& path);
    static const std::string& getScriptErrorLogFile();

    // Recursive walks over node trees (text forms, hash, copies, compares, marking) descend at most this
    // many containers deep; deeper containers are left out with a logged error instead of exhausting the
    // stack.
    static constexpr size_t MAX_WALK_DEPTH = 1000;
    // The script error of a copy that the walk limit cuts.
    static constexpr const char* COPY_TOO_DEEP_TEXT = "copy of containers nested deeper than 1000 levels";

    // The containers open on the current path of one recursive walk, outermost first, and what the walk does
    // with a container past the depth limit: LOGGED leaves it out with a logged error; REPORTED leaves it out
    // without a line, where the walk gives up as a whole and its caller tells why (a comparison or a text of
    // the script, whose value is then an error). Either way fTooDeep tells that it happened.
    // A walk may open more containers than MAX_WALK_DEPTH where it writes a value inside a container of its own
    // (an answer's map around a value), so that the value itself may be as deep as any.
    struct WalkPath {
        enum class Depth { LOGGED, REPORTED };
        std::vector<const IOMNode*> fOpen;
        Depth fDepth = Depth::LOGGED;
        bool fTooDeep = false;
        size_t fMaxLevels = MAX_WALK_DEPTH;
    };

    // Guards one container level of a recursive walk: the walk may enter the container only while fewer
    // than its path's fMaxLevels containers are open on it and, unless `repeat` is ENTERED, the container is
    // not open already. An entry refused for depth is logged unless the path says REPORTED; the walk then
    // leaves the container out.
    // The levels open over all walks are counted as well and held to the same limit and to the stack left:
    // a walk that calls another (an expression printing its operands starts a text of its own for each)
    // goes on with the depth of the walk around it instead of starting again from nothing.
    class WalkGuard {
    public:
        // What a walk does with a container already open on its path (one that holds itself, directly or
        // further down): REFUSED leaves it out with a logged error, as a text does that cannot write it
        // again; REFUSED_QUIETLY leaves it out without a line, where the walk has an answer of its own for
        // the repeat (a check that a container already being checked adds nothing to, a hash); ENTERED
        // enters it again, where the walk tells repeats apart itself (the deep equality, by the pair of
        // containers it compares).
        enum class Repeat { REFUSED, REFUSED_QUIETLY, ENTERED };
        WalkGuard(WalkPath& path, const IOMNode* container, Repeat repeat = Repeat::REFUSED);
        ~WalkGuard() {
            if (!fEntered) return;
            fPath.fOpen.pop_back();
            --fOpenLevels;
        }
        WalkGuard(const WalkGuard&) = delete;
        WalkGuard& operator=(const WalkGuard&) = delete;
        bool isEntered() const { return fEntered; }
        // True when the refusal was for depth, false when the container is already open on the path.
        bool isTooDeep() const { return fTooDeep; }

    private:
        WalkPath& fPath;
        bool fEntered = false;
        bool fTooDeep = false;
        // Levels entered and not yet left, over every walk of the thread.
        static inline thread_local size_t fOpenLevels = 0;
    };

protected:
    // Linked as a child of an Array or Map.
    bool fIsDataStructure = false;
    // Cached key in the parent (index in decimal for an Array); validated before use. It is held in the node
    // itself, beside the flag above, since every element of a container carries one: a key longer than
    // CAPACITY is not cached and is found again in the parent when asked for.
    class CachedKey {
    public:
        static constexpr size_t CAPACITY = 14;
        bool empty() const { return fSize == 0; }
        void clear() { fSize = 0; }
        void assign(std::string_view key) {
            fSize = 0;
            if (key.size() > CAPACITY) return;
            std::memcpy(fText, key.data(), key.size());
            fSize = static_cast<uint8_t>(key.size());
        }
        std::string_view view() const { return {fText, fSize}; }

    private:
        char fText[CAPACITY] = {};
        uint8_t fSize = 0;
    };
    mutable CachedKey fDataStructureKey;
    // The container that holds this node; never keeps it alive.
    mutable std::weak_ptr<IOMNode> fDataStructureParent;

private:
    // The containers being relinked by setIsDataStructure, which recurses through the children's
    // setDataStructureParent.
    static WalkPath fDataStructurePath;
    // Script error log: off until switched on; standard error while no file is named.
    static bool fLogScriptError;
    static std::string fScriptErrorLogFile;
};

// The two resolutions and the literal check of every value they keep are the evaluator's innermost calls: their
// entry points are inline, so that a caller reaches the evaluator's operation in one call.
inline void OMNode::getResolvedNode_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                             const OMNodePtr& node, const OMScopePtr& scope, ScriptPhase phase,
                                             HandleReturnValue handleReturnValue) {
    QVL_NODE_OPERATION(operation, evaluator, getResolvedNode)
    operation(QVL_SIGNATURE, task, result, accessType, node, scope, phase, handleReturnValue);
}

inline void OMNode::resolveArgumentList_yielding(const TaskPtr& task, OMArgList& resolvedList,
                                                 AccessType accessType, const OMArgList& unresolvedList,
                                                 bool& allResolved, const OMScopePtr& scope, ScriptPhase phase) {
    QVL_NODE_OPERATION(operation, evaluator, resolveArgumentList)
    operation(QVL_SIGNATURE, task, resolvedList, accessType, unresolvedList, allResolved, scope, phase);
}

inline OMNodePtr OMNode::detachLiteral(const OMNodePtr& value, const OMNodePtr& source) {
    QVL_NODE_OPERATION(operation, evaluator, detachLiteral, value)
    return operation(value, source);
}

} // namespace Qvl
