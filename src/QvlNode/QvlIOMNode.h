// The node interface of the object model: every value a script works on is an IOMNode. This file also holds
// the type codes and the small enumerations the node operations take, and the child iterator interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "QvlNode/QvlToken.h"

namespace Qvl {

class Task;
class OMScope;
class OMStored;
class OMExpression;
class FunctionSignature;
class GUIDClass;
class IOMNode;
class IOMNodeIterator;

// Type code of a node; 0 is never a node's type.
enum class OMType : uint32_t {
    Undefined = 1,
    Null = 2,
    Bool = 3,
    Date = 4,
    Int = 5,
    Float = 6,
    String = 7,
    Array = 8,
    Map = 9,
    Expression = 10,
    Error = 11,
    Function = 12,
    NaN = 13,
    GUID = 14,
};

// Child access mode.
enum class AccessType : uint32_t {
    GET = 1,         // read an existing child
    SET = 2,         // reach the child to assign it; containers create it when missing
    GET_CREATE = 3,  // read the child, creating it when missing
};

// How a path selector shapes its result.
enum ReferenceType : uint32_t {
    OM_REF_SELECTOR_FIRST_MATCH = 0,
    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY = 1,
    OM_REF_SELECTOR_ARRAY = 2,
};

// Parse-time folding or evaluation when the script runs.
enum class ScriptPhase : uint32_t { PARSE = 0, RUN = 1 };

// Whether evaluation strips the wrapper that carries a `return` value.
enum class HandleReturnValue : uint32_t { UNWRAP = 0, KEEP_WRAPPED = 1 };

// How far the run of a script file came: nothing ran (the file was not read, or the run was ended), the file was
// read but does not parse (the run has told so, with the parser's reason), or it parsed and its statements ran.
enum class ScriptFileStage : uint8_t { NOT_RUN = 0, DID_NOT_PARSE = 1, PARSED = 2 };

// Whether an operator may overwrite its operand node with the result.
enum class NodeReuse : uint32_t { NO_REUSE = 0, REUSE = 1 };

using OMNodePtr = std::shared_ptr<IOMNode>;
using OMConstNodePtr = std::shared_ptr<const IOMNode>;
// Children of an Array node, in order.
using OMArray = std::vector<OMNodePtr>;
// Children of a Map node; ordered by the bytes of the key so that every walk is deterministic.
using OMMap = std::map<std::string, OMNodePtr>;
// Arguments of a call in source order; an empty handle means no arguments.
using OMArgList = std::shared_ptr<OMArray>;
using TaskPtr = std::shared_ptr<Task>;
using OMScopePtr = std::shared_ptr<OMScope>;

// Iterator over the children of one Array or Map node.
class IOMNodeIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = IOMNode;
    using difference_type = std::ptrdiff_t;
    using pointer = IOMNode*;
    using reference = IOMNode&;

    explicit IOMNodeIterator(OMConstNodePtr container) : fContainer(std::move(container)) {}
    virtual ~IOMNodeIterator() = default;
    // True when no child is left (also when the container is no Array or Map).
    virtual bool atEnd() const = 0;
    // The current index of an Array; all bits set otherwise.
    virtual size_t getIndex() const = 0;
    // The current key: the index in decimal for an Array, the entry's key for a Map.
    virtual std::string getKey() const = 0;
    virtual IOMNodeIterator& operator++() = 0;
    // The current child, as a copy of its handle.
    virtual OMNodePtr operator*() const = 0;

protected:
    OMConstNodePtr fContainer;
};

// The interface of every object-model value. Resumable operations (`_yielding`) keep their locals in a frame
// on the task and may return before they are done; they are called again until they complete.
class IOMNode : public virtual std::enable_shared_from_this<IOMNode> {
public:
    virtual ~IOMNode() = default;

    // Child access (the synchronous forms run the resumable ones to completion).
    virtual bool accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                      const std::string& attribute, OMNodePtr& result) = 0;
    virtual bool accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                      size_t index, OMNodePtr& result) = 0;
    virtual void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, AccessType accessType,
                                               const std::string& attribute, OMNodePtr& result) = 0;
    virtual void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, AccessType accessType, size_t index,
                                               OMNodePtr& result) = 0;
    virtual void accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                 const OMArgList& unresolvedArgs, AccessType accessType,
                                                 const std::string& attribute, OMNodePtr& result) = 0;
    virtual void accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                 const OMArgList& unresolvedArgs, AccessType accessType,
                                                 size_t index, OMNodePtr& result) = 0;
    virtual bool accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args, size_t index,
                                              OMNodePtr& result) const = 0;
    virtual bool accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args,
                                              const std::string& attribute, OMNodePtr& result) const = 0;
    virtual void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                       const OMArgList& args, size_t index,
                                                       OMNodePtr& result) const = 0;
    virtual void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                       const OMArgList& args, const std::string& attribute,
                                                       OMNodePtr& result) const = 0;
    virtual void accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success,
                                                         const OMScopePtr& scope, const OMArgList& args,
                                                         size_t index, OMNodePtr& result) const = 0;
    virtual void accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success,
                                                         const OMScopePtr& scope, const OMArgList& args,
                                                         const std::string& attribute, OMNodePtr& result) const = 0;

    // End tests of a container's own positions.
    virtual bool atEnd(const OMMap::const_iterator& position) const = 0;
    virtual bool atEnd(const OMArray::const_iterator& position) const = 0;

    virtual bool clear() = 0;
    virtual OMNodePtr clone(size_t nestLevel) const = 0;

    // Value comparisons.
    virtual bool cmpOp_EQ(const IOMNode& other, NodeReuse reuse) = 0;
    virtual bool cmpOp_GT(const IOMNode& other, NodeReuse reuse) = 0;
    virtual bool cmpOp_LT(const IOMNode& other, NodeReuse reuse) = 0;
    virtual bool cmpOp_NE(const IOMNode& other, NodeReuse reuse) = 0;

    virtual bool contains(size_t index) const = 0;
    virtual bool contains(const std::string& attribute) const = 0;
    virtual bool erase(const std::string& attribute) = 0;
    virtual bool erase(size_t index) = 0;

    virtual void eval_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                               HandleReturnValue handleReturnValue) = 0;

    // Conversions.
    virtual int64_t getAsBits() const = 0;
    virtual bool getAsBool() const = 0;
    virtual std::string getAsIdentifier() const = 0;
    virtual double getAsNum() const = 0;
    virtual std::string getAsString() const = 0;

    // Typed getters: the payload when the type matches, else the zero value, without a log line.
    virtual bool getBool() const = 0;
    virtual OMNodePtr getDataStructureParent() = 0;
    virtual size_t getDataStructureIdx() const = 0;
    virtual std::string getDataStructureKey() const = 0;
    virtual int64_t getDate() const = 0;
    virtual double getFloat() const = 0;
    virtual std::shared_ptr<OMExpression> getExpression() const = 0;
    virtual const std::string& getFunctionName() const = 0;
    virtual std::shared_ptr<FunctionSignature> getFunctionSignature() const = 0;
    virtual const GUIDClass* getGUID() const = 0;
    virtual int64_t getInt() const = 0;
    // The keys of a Map node in iteration order; empty for every other type.
    virtual std::vector<std::string> getMapKeys() const = 0;
    virtual std::shared_ptr<IOMNodeIterator> getNodeIterator() const = 0;
    virtual OMNodePtr getOMNode(const std::string& attribute) const = 0;
    virtual OMNodePtr getOMNode(size_t index) const = 0;
    virtual std::shared_ptr<OMStored> getOMStoredPtr() = 0;
    virtual std::string getSelector() const = 0;
    virtual size_t getSize() const = 0;
    virtual std::string getString() const = 0;
    virtual OMType getType(const std::string& attribute) const = 0;
    virtual OMType getType(size_t index) const = 0;
    virtual OMType getType() const = 0;

    virtual size_t hash() const = 0;
    virtual bool isDataStructure() const = 0;
    virtual bool isKeyword() const = 0;
    virtual bool isKeyword(Token token) const = 0;
    virtual bool isLValue() const = 0;
    virtual bool isResolved(ScriptPhase phase) const = 0;
    virtual bool isScalar() const = 0;
    virtual bool isWrappedReturnValue() const = 0;

    virtual OMNodePtr pop() = 0;
    virtual bool push(const OMNodePtr& node) = 0;

    // Value setters: true when the node now holds the value.
    virtual OMNodePtr set(const OMNodePtr& from) = 0;
    virtual OMNodePtr set(const IOMNode& from) = 0;
    virtual bool set(const std::shared_ptr<FunctionSignature>& signature,
                     const std::shared_ptr<OMExpression>& expression) = 0;
    virtual bool set(const std::shared_ptr<OMExpression>& expression) = 0;
    virtual bool set(const std::shared_ptr<OMMap>& map) = 0;
    virtual bool set(const OMArgList& array) = 0;
    virtual bool set(const char* text) = 0;
    virtual bool set(const std::string& text) = 0;
    virtual bool set(int64_t value) = 0;
    virtual bool set(double value) = 0;
    virtual bool set(bool value) = 0;

    // Synchronous child sets.
    virtual OMNodePtr setSync(size_t index, OMNodePtr& value) = 0;
    virtual OMNodePtr setSync(const std::string& attribute, OMNodePtr& value) = 0;
    virtual OMNodePtr setSyncToCloned(size_t index, const OMNodePtr& value) = 0;
    virtual OMNodePtr setSyncToCloned(const std::string& attribute, const OMNodePtr& value) = 0;
    virtual void set_yielding(const TaskPtr& task, OMNodePtr& result, size_t index, const OMNodePtr& value) = 0;
    virtual void set_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& attribute,
                              const OMNodePtr& value) = 0;
    virtual void setAndAccess_yielding(const TaskPtr& task, bool& success, size_t index, OMNodePtr& value) = 0;
    virtual void setAndAccess_yielding(const TaskPtr& task, bool& success, const std::string& attribute,
                                       OMNodePtr& value) = 0;
    virtual void setAndAccess_yielding(const TaskPtr& task, bool& success, OMNodePtr& value) = 0;

    virtual bool setDataStructureParent(const OMNodePtr& parent, const std::string& key) = 0;
    virtual bool setDate(int64_t value) = 0;
    virtual bool setEmptyArray() = 0;
    virtual bool setEmptyMap() = 0;
    virtual bool setError() = 0;
    virtual bool setIsDataStructure(bool value) = 0;
    virtual bool setNaN() = 0;
    virtual bool setNull() = 0;
    virtual bool setNum(double value) = 0;
    virtual bool setTo(const IOMNode& from, size_t nestLevel) = 0;
    virtual bool setUndefined() = 0;

    // Display text.
    virtual std::string toString() const = 0;
    virtual OMNodePtr unwrapReturnValue() = 0;
    virtual std::shared_ptr<OMStored> wrapReturnValue() = 0;

    // The node as a stored node without a type test through the virtual bases; null for other nodes.
    virtual const OMStored* asStoredNode() const = 0;
    OMStored* asStoredNode() { return const_cast<OMStored*>(std::as_const(*this).asStoredNode()); }
};

} // namespace Qvl
