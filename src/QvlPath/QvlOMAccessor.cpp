// The accessor: child access by index and key, typed getters with their defaults, setters that create a
// missing node, equality and hash.
#include "QvlPath/QvlOMAccessor.h"

#include <limits>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// The hash of an accessor without a node.
constexpr size_t NO_NODE_HASH = 1122323;
} // namespace

OMAccessor::OMAccessor(const OMNodePtr& omNode) : fOMNode(omNode) {}

// The members go in reverse order of declaration: argument list, scope, node.
OMAccessor::~OMAccessor() = default;

bool OMAccessor::operator==(const OMAccessor& other) const {
    const OMNodePtr otherNode = other.getOMNode();
    if (otherNode == fOMNode) return true;
    if (!otherNode || !fOMNode) return false;
    return fOMNode->cmpOp_EQ(*otherNode, NodeReuse::NO_REUSE);
}

// --- child access -----------------------------------------------------------------------------------

// The synchronous accesses go straight to the node's own synchronous access, as the reads below do: a plain
// stored node's child is reached without a task, any other node's in a task that runs its access to completion.
// GET only reads (and creates nothing); SET and GET_CREATE first give an empty accessor an Undefined node, which
// then decides whether it can hold the child.
template <class Key>
bool OMAccessor::accessOMNodeAtOnce(AccessType accessType, const Key& key, OMNodePtr& result) {
    if (accessType == AccessType::GET) return accessOMNodeReadOnly(key, result);
    if (accessType != AccessType::SET && accessType != AccessType::GET_CREATE) {
        LOG_ERROR("unexpected accessType");
        return false;
    }
    if (!ensureNode(OMType::Undefined)) return false;
    return fOMNode->accessOMNodeResolved(fAccessorScope, fAccessorArgumentList, accessType, key, result);
}

bool OMAccessor::accessOMNode(AccessType accessType, size_t idx, OMNodePtr& result) {
    return accessOMNodeAtOnce(accessType, idx, result);
}

bool OMAccessor::accessOMNode(AccessType accessType, const std::string& attr, OMNodePtr& result) {
    return accessOMNodeAtOnce(accessType, attr, result);
}

// The synchronous reads go straight to the node's own synchronous read, which answers the reads of a plain
// stored node (they never suspend) without a task and runs every other read to completion in a task, as the
// accessor's own read-only form would: it adds nothing but the case without a node.
bool OMAccessor::accessOMNodeReadOnly(size_t idx, OMNodePtr& result) const {
    if (!fOMNode) {
        result.reset();
        return false;
    }
    return fOMNode->accessOMNodeReadOnlyResolved(fAccessorScope, fAccessorArgumentList, idx, result);
}

bool OMAccessor::accessOMNodeReadOnly(const std::string& attr, OMNodePtr& result) const {
    if (!fOMNode) {
        result.reset();
        return false;
    }
    return fOMNode->accessOMNodeReadOnlyResolved(fAccessorScope, fAccessorArgumentList, attr, result);
}

namespace {

// The two resumable accesses, written once for the index and the key form. The frame holds the node, so a
// re-pointed accessor or a node dropped elsewhere cannot pull it away while the access is suspended.
template <class Key>
void readOnlyAccess_yielding(const TaskPtr& task, bool& success, const OMNodePtr& omNode, const OMScopePtr& scope,
                             const OMArgList& args, const Key& key, OMNodePtr& result) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr node;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        success = false;
        result.reset();
    }
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Without a node there is nothing to read; that is no fault and is not logged.
        if (!omNode) QVL_FINISH(frame);
        frame->node = omNode;
        QVL_NEXT(frame, READ);
    QVL_CALL_STEP(frame, READ,
                  frame->node->accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, key, result))
    QVL_AFTER_CALL(READ)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace

void OMAccessor::accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, size_t idx,
                                               OMNodePtr& result) const {
    readOnlyAccess_yielding(task, success, fOMNode, fAccessorScope, fAccessorArgumentList, idx, result);
}

void OMAccessor::accessOMNodeReadOnly_yielding(const TaskPtr& task, bool& success, const std::string& attr,
                                               OMNodePtr& result) const {
    readOnlyAccess_yielding(task, success, fOMNode, fAccessorScope, fAccessorArgumentList, attr, result);
}

// GET only reads (through the read-only form) and creates nothing; SET and GET_CREATE first give an empty
// accessor an Undefined node, which then decides whether it can hold the child.
#define QVL_ACCESS_OMNODE_BODY(key)                                                                          \
    enum Step : uint32_t { READ = 1, ACCESS = 2 };                                                           \
    struct LocalVariableState : virtual OMFunctionState {                                                    \
        bool readOnlySuccess = false;                                                                        \
        OMNodePtr node;                                                                                      \
    };                                                                                                       \
    YieldingFrame<LocalVariableState> frame(task);                                                           \
    if (frame.isStarting()) success = false;                                                                 \
    QVL_STEPS_BEGIN(frame)                                                                                   \
    case 0:                                                                                                  \
        if (accessType == AccessType::GET) QVL_NEXT(frame, READ);                                            \
        if (accessType != AccessType::SET && accessType != AccessType::GET_CREATE) {                         \
            LOG_ERROR("unexpected accessType");                                                              \
            QVL_FINISH(frame);                                                                               \
        }                                                                                                    \
        if (!fOMNode) fOMNode = OMStored::undefinedFactory();                                                \
        SANITY_CHECK(fOMNode);                                                                               \
        frame->node = fOMNode;                                                                               \
        QVL_NEXT(frame, ACCESS);                                                                             \
    QVL_CALL_STEP(frame, READ, accessOMNodeReadOnly_yielding(task, frame->readOnlySuccess, key, result))     \
    QVL_AFTER_CALL(READ)                                                                                     \
        success = frame->readOnlySuccess;                                                                    \
        QVL_FINISH(frame);                                                                                   \
    QVL_CALL_STEP(frame, ACCESS,                                                                             \
                  frame->node->accessOMNodeResolved_yielding(task, success, fAccessorScope,                  \
                                                             fAccessorArgumentList, accessType, key, result)) \
    QVL_AFTER_CALL(ACCESS)                                                                                   \
        QVL_FINISH(frame);                                                                                   \
    QVL_STEPS_END(frame)

void OMAccessor::accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType, size_t idx,
                                       OMNodePtr& result) {
    QVL_ACCESS_OMNODE_BODY(idx)
}

void OMAccessor::accessOMNode_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                       const std::string& attr, OMNodePtr& result) {
    QVL_ACCESS_OMNODE_BODY(attr)
}

#undef QVL_ACCESS_OMNODE_BODY

// --- getters ----------------------------------------------------------------------------------------
// A getter by index or key gives its default when the child cannot be read; one on the node itself when
// there is no node. Only getAsBits on the node itself logs, and its key form defaults to 0, not -1.

#define QVL_CHILD_GETTER(Result, name, byIdx, byAttr, onNode, value)                     \
    Result OMAccessor::name(size_t idx) const {                                          \
        OMNodePtr child;                                                                  \
        if (!accessOMNodeReadOnly(idx, child) || !child) return byIdx;                   \
        return child->value;                                                              \
    }                                                                                     \
    Result OMAccessor::name(const std::string& attr) const {                             \
        OMNodePtr child;                                                                  \
        if (!accessOMNodeReadOnly(attr, child) || !child) return byAttr;                 \
        return child->value;                                                              \
    }                                                                                     \
    Result OMAccessor::name() const { return fOMNode ? fOMNode->value : onNode; }

QVL_CHILD_GETTER(bool, getAsBool, false, false, false, getAsBool())
QVL_CHILD_GETTER(double, getAsNum, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), getAsNum())
QVL_CHILD_GETTER(std::string, getAsString, std::string(), std::string(), std::string(), getAsString())
QVL_CHILD_GETTER(bool, getBool, false, false, false, getBool())
QVL_CHILD_GETTER(int64_t, getDate, 0, 0, 0, getDate())
QVL_CHILD_GETTER(OMFloat, getFloat, 0.0, 0.0, 0.0, getFloat())
QVL_CHILD_GETTER(const GUIDClass*, getGUID, nullptr, nullptr, nullptr, getGUID())
QVL_CHILD_GETTER(OMInt, getInt, 0, 0, 0, getInt())
QVL_CHILD_GETTER(std::string, getString, std::string(), std::string(), std::string(), getString())
QVL_CHILD_GETTER(size_t, getSize, 0, 0, 0, getSize())
QVL_CHILD_GETTER(OMType, getType, OMType::Undefined, OMType::Undefined, OMType::Undefined, getType())

#undef QVL_CHILD_GETTER

int64_t OMAccessor::getAsBits(size_t idx) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(idx, child) || !child) return -1;
    return child->getAsBits();
}

int64_t OMAccessor::getAsBits(const std::string& attr) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(attr, child) || !child) return 0;
    return child->getAsBits();
}

int64_t OMAccessor::getAsBits() const {
    int64_t retVal = -1;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fOMNode);
        retVal = fOMNode->getAsBits();
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMAccessor::getOMNode(size_t idx) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(idx, child)) return OMNodePtr();
    return child;
}

OMNodePtr OMAccessor::getOMNode(const std::string& attr) const {
    OMNodePtr child;
    if (!accessOMNodeReadOnly(attr, child)) return OMNodePtr();
    return child;
}

OMNodePtr OMAccessor::getOMNode() const { return fOMNode; }

std::vector<std::string> OMAccessor::getMapKeys() const {
    if (!fOMNode) return {};
    return fOMNode->getMapKeys();
}

size_t OMAccessor::hash() const { return fOMNode ? fOMNode->hash() : NO_NODE_HASH; }

// --- setters ----------------------------------------------------------------------------------------

bool OMAccessor::ensureNode(OMType kind) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!fOMNode) {
            if (kind == OMType::Array) {
                fOMNode = OMStored::arrayFactory();
            } else if (kind == OMType::Map) {
                fOMNode = OMStored::mapFactory();
            } else {
                fOMNode = OMStored::undefinedFactory();
            }
        }
        SANITY_CHECK(fOMNode);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMAccessor::reachChild(size_t idx, OMNodePtr& omNode) {
    if (!ensureNode(OMType::Array)) return false;
    return accessOMNode(AccessType::SET, idx, omNode) && omNode;
}

bool OMAccessor::reachChild(const std::string& attr, OMNodePtr& omNode) {
    if (!ensureNode(OMType::Map)) return false;
    return accessOMNode(AccessType::SET, attr, omNode) && omNode;
}

// A value setter on a child: reach (or create) the child, then let it take the value. The checked expression
// is the text that a refusal logs, so it is written exactly as it should read.
#define QVL_SET_ON_CHILD(key, ...)             \
    bool retVal = false;                       \
    QVL_BLOCK_BEGIN                            \
        OMNodePtr omNode;                      \
        if (!reachChild(key, omNode)) QVL_LEAVE \
        SANITY_CHECK(__VA_ARGS__);             \
        retVal = true;                         \
    QVL_BLOCK_END                              \
    return retVal;

// The same on the accessor's node, which becomes an Undefined node first when there is none.
#define QVL_SET_ON_NODE(...)                                  \
    bool retVal = false;                                      \
    QVL_BLOCK_BEGIN                                           \
        if (!ensureNode(OMType::Undefined)) QVL_LEAVE         \
        SANITY_CHECK(__VA_ARGS__);                            \
        retVal = true;                                        \
    QVL_BLOCK_END                                             \
    return retVal;

bool OMAccessor::set(size_t idx, const char* str) { QVL_SET_ON_CHILD(idx, omNode->set(str)) }
bool OMAccessor::set(const std::string& attr, const char* str) { QVL_SET_ON_CHILD(attr, omNode->set(str)) }
bool OMAccessor::set(const char* str) { QVL_SET_ON_NODE(fOMNode->set(str)) }
bool OMAccessor::set(size_t idx, const std::string& str) { QVL_SET_ON_CHILD(idx, omNode->set(str)) }
bool OMAccessor::set(const std::string& attr, const std::string& str) { QVL_SET_ON_CHILD(attr, omNode->set(str)) }
bool OMAccessor::set(const std::string& str) { QVL_SET_ON_NODE(fOMNode->set(str)) }
bool OMAccessor::set(size_t idx, double d) { QVL_SET_ON_CHILD(idx, omNode->set(d)) }
bool OMAccessor::set(const std::string& attr, double d) { QVL_SET_ON_CHILD(attr, omNode->set(d)) }
bool OMAccessor::set(double d) { QVL_SET_ON_NODE(fOMNode->set(d)) }
bool OMAccessor::set(size_t idx, OMInt i) { QVL_SET_ON_CHILD(idx, omNode->set(i)) }
bool OMAccessor::set(const std::string& attr, OMInt i) { QVL_SET_ON_CHILD(attr, omNode->set(i)) }
bool OMAccessor::set(OMInt i) { QVL_SET_ON_NODE(fOMNode->set(i)) }
bool OMAccessor::set(size_t idx, bool b) { QVL_SET_ON_CHILD(idx, omNode->set(b)) }
bool OMAccessor::set(const std::string& attr, bool b) { QVL_SET_ON_CHILD(attr, omNode->set(b)) }
bool OMAccessor::set(bool b) { QVL_SET_ON_NODE(fOMNode->set(b)) }
bool OMAccessor::setEmptyArray(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setEmptyArray()) }
bool OMAccessor::setEmptyArray(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setEmptyArray()) }
bool OMAccessor::setEmptyArray() { QVL_SET_ON_NODE(fOMNode->setEmptyArray()) }
bool OMAccessor::setEmptyMap(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setEmptyMap()) }
bool OMAccessor::setEmptyMap(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setEmptyMap()) }
bool OMAccessor::setEmptyMap() { QVL_SET_ON_NODE(fOMNode->setEmptyMap()) }
bool OMAccessor::setError(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setError()) }
bool OMAccessor::setError(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setError()) }
bool OMAccessor::setError() { QVL_SET_ON_NODE(fOMNode->setError()) }
bool OMAccessor::setNaN(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setNaN()) }
bool OMAccessor::setNaN(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setNaN()) }
bool OMAccessor::setNaN() { QVL_SET_ON_NODE(fOMNode->setNaN()) }
bool OMAccessor::setNull(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setNull()) }
bool OMAccessor::setNull(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setNull()) }
bool OMAccessor::setNull() { QVL_SET_ON_NODE(fOMNode->setNull()) }
bool OMAccessor::setUndefined(size_t idx) { QVL_SET_ON_CHILD(idx, omNode->setUndefined()) }
bool OMAccessor::setUndefined(const std::string& attr) { QVL_SET_ON_CHILD(attr, omNode->setUndefined()) }
bool OMAccessor::setUndefined() { QVL_SET_ON_NODE(fOMNode->setUndefined()) }

#undef QVL_SET_ON_CHILD
#undef QVL_SET_ON_NODE

bool OMAccessor::set(size_t idx, OMNodePtr& omNode) {
    if (!ensureNode(OMType::Array)) return false;
    return accessOMNode(AccessType::SET, idx, omNode);
}

bool OMAccessor::set(const std::string& attr, OMNodePtr& omNode) {
    if (!ensureNode(OMType::Map)) return false;
    return accessOMNode(AccessType::SET, attr, omNode);
}

// The copying forms store a new node that took the given node's value, never the given node itself. The
// index form leaves making the Array to the storing form.
bool OMAccessor::set(size_t idx, const OMNodePtr& omNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        OMNodePtr omNodePtr = OMStored::undefinedFactory();
        SANITY_CHECK(omNodePtr);
        SANITY_CHECK(omNodePtr->set(omNode));
        SANITY_CHECK(set(idx, omNodePtr));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMAccessor::set(const std::string& attr, const OMNodePtr& omNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!ensureNode(OMType::Map)) QVL_LEAVE
        OMNodePtr omNodePtr = OMStored::undefinedFactory();
        SANITY_CHECK(omNodePtr);
        SANITY_CHECK(omNodePtr->set(omNode));
        SANITY_CHECK(set(attr, omNodePtr));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMAccessor::set(const OMNodePtr& omNode) {
    fOMNode = omNode;
    return true;
}

bool OMAccessor::setAccessorScope(const OMScopePtr& scope) {
    fAccessorScope = scope;
    return true;
}

bool OMAccessor::setAccessorArgumentList(const OMArgList& argumentList) {
    fAccessorArgumentList = argumentList;
    return true;
}

bool compareNodesByString(const OMNodePtr& a, const OMNodePtr& b) {
    if (!b) return false;
    if (!a) return !b->getString().empty();
    return a->getString() < b->getString();
}

} // namespace Qvl
