// OMNode's structure: the link of a node to the Array or Map that holds it, the child-access family and its
// defaults, the child lookups built on it, the guard of recursive walks and the script error log.
#include "QvlNode/QvlOMNode.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <typeinfo>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByAttrTask.h"
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByIdxTask.h"
#include "QvlNode/QvlAccessOMNodeResolvedByAttrTask.h"
#include "QvlNode/QvlAccessOMNodeResolvedByIdxTask.h"
#include "QvlNode/QvlMapKeyGeneration.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlTask/QvlStackGuard.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

constexpr size_t NO_INDEX = std::numeric_limits<size_t>::max();

// A new Error node: what a node without children answers to every read.
OMNodePtr makeErrorNode() {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<OMStored> omNode = OMStored::undefinedFactory();
        SANITY_CHECK(omNode);
        retVal = omNode;
        SANITY_CHECK(omNode->setError());
    QVL_BLOCK_END
    return retVal;
}

// Direct reads. A read of a plain stored node (one made by the stored-node factories: subclasses such as
// scopes have lookups of their own) never suspends and changes nothing, so it is answered here with the
// same result as the resumable read, without a task of its own. Only the ordinary outcomes are answered
// directly; a container without its payload or an empty child handle goes the task way, so that its log
// lines stay as they are.
enum class DirectRead { SUCCESS, FAILURE, USE_TASK };

// The dynamic type of the nodes the stored-node factories make.
bool isPlainStoredNode(const IOMNode& node) {
    static const std::type_info& plainStoredType = [] () -> const std::type_info& {
        const std::shared_ptr<const IOMNode> sample = OMStored::undefinedFactory();
        if (!sample) return typeid(void);
        const IOMNode& sampleNode = *sample;
        return typeid(sampleNode);
    }();
    return typeid(node) == plainStoredType;
}

DirectRead readStoredDirectly(const OMStored& node, const OMArgList& args, size_t index, OMNodePtr& result) {
    if (args || node.getType() != OMType::Array) {
        result.reset();
        return DirectRead::FAILURE;
    }
    const OMArgList& array = node.getArray();
    if (!array) return DirectRead::USE_TASK;
    if (index >= array->size()) {
        result.reset();
        return DirectRead::FAILURE;
    }
    if (!(*array)[index]) return DirectRead::USE_TASK;
    result = (*array)[index];
    return DirectRead::SUCCESS;
}

DirectRead readStoredDirectly(const OMStored& node, const OMArgList& args, const std::string& attribute,
                              OMNodePtr& result) {
    const OMType type = node.getType();
    if (args || (type != OMType::Array && type != OMType::Map)) {
        result.reset();
        return DirectRead::FAILURE;
    }
    if (type == OMType::Array) {
        if (!Utils::isNumeric(attribute)) {
            result.reset();
            return DirectRead::FAILURE;
        }
        return readStoredDirectly(node, OMArgList(), Utils::stringToUnsigned(attribute), result);
    }
    const std::shared_ptr<OMMap>& map = node.getMap();
    if (!map) return DirectRead::USE_TASK;
    const auto entry = map->find(attribute);
    if (entry == map->end()) {
        result.reset();
        return DirectRead::FAILURE;
    }
    if (!entry->second) return DirectRead::USE_TASK;
    result = entry->second;
    return DirectRead::SUCCESS;
}

} // namespace

// The relinking stops at the walk limit without a line: see setIsDataStructure.
OMNode::WalkPath OMNode::fDataStructurePath{{}, OMNode::WalkPath::Depth::REPORTED, false};
bool OMNode::fLogScriptError = false;
std::string OMNode::fScriptErrorLogFile;

OMNode::WalkGuard::WalkGuard(WalkPath& path, const IOMNode* container, Repeat repeat) : fPath(path) {
    if (path.fOpen.size() >= path.fMaxLevels || fOpenLevels >= path.fMaxLevels || !StackGuard::hasRoom()) {
        fTooDeep = true;
        path.fTooDeep = true;
        if (path.fDepth == WalkPath::Depth::LOGGED) {
            LOG_ERROR("node tree nested deeper than 1000 levels; the deeper part is left out");
        }
        return;
    }
    if (repeat != Repeat::ENTERED) {
        for (const IOMNode* open : path.fOpen) {
            if (open != container) continue;
            if (repeat == Repeat::REFUSED) LOG_ERROR("container holds itself; the repeated part is left out");
            return;
        }
    }
    path.fOpen.push_back(container);
    ++fOpenLevels;
    fEntered = true;
}

// --- synchronous child access -----------------------------------------------------------------------

// The child access of a plain stored node never suspends: a read is answered as the read-only access answers it,
// a write is the stored node's one step (OMStored::writeChildAtOnce), both without a task. A task could also be
// ended before its one step ran (a termination signal ends every task, a time-out the tasks that work for the one
// that timed out), and plain code that builds a node would then fail half way through.
bool OMNode::accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                  const std::string& attribute, OMNodePtr& result) {
    if (isPlainStoredNode(*this)) {
        if (accessType == AccessType::GET) return accessOMNodeReadOnlyResolved(scope, args, attribute, result);
        return dynamic_cast<OMStored&>(*this).writeChildAtOnce(args, accessType, attribute, result);
    }
    return AccessOMNodeResolvedByAttrTask::call(*this, scope, args, accessType, attribute, result);
}

bool OMNode::accessOMNodeResolved(const OMScopePtr& scope, const OMArgList& args, AccessType accessType,
                                  size_t index, OMNodePtr& result) {
    if (isPlainStoredNode(*this)) {
        if (accessType == AccessType::GET) return accessOMNodeReadOnlyResolved(scope, args, index, result);
        return dynamic_cast<OMStored&>(*this).writeChildAtOnce(args, accessType, index, result);
    }
    return AccessOMNodeResolvedByIdxTask::call(*this, scope, args, accessType, index, result);
}

bool OMNode::accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args, size_t index,
                                          OMNodePtr& result) const {
    if (isPlainStoredNode(*this)) {
        const DirectRead read = readStoredDirectly(dynamic_cast<const OMStored&>(*this), args, index, result);
        if (read != DirectRead::USE_TASK) return read == DirectRead::SUCCESS;
    }
    return AccessOMNodeReadOnlyResolvedByIdxTask::call(*this, scope, args, index, result);
}

bool OMNode::accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args,
                                          const std::string& attribute, OMNodePtr& result) const {
    if (isPlainStoredNode(*this)) {
        const DirectRead read = readStoredDirectly(dynamic_cast<const OMStored&>(*this), args, attribute, result);
        if (read != DirectRead::USE_TASK) return read == DirectRead::SUCCESS;
    }
    return AccessOMNodeReadOnlyResolvedByAttrTask::call(*this, scope, args, attribute, result);
}

// --- resumable child access: defaults of a node without children ------------------------------------

// A node without children answers every read with a new Error node.
void OMNode::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr&,
                                                   const OMArgList&, size_t, OMNodePtr& result) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        result = makeErrorNode();
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMNode::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr&,
                                                   const OMArgList&, const std::string&,
                                                   OMNodePtr& result) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        result = makeErrorNode();
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Argument lists are refused; otherwise the resolved read with no arguments.
void OMNode::accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                     const OMArgList& unresolvedArgumentList, size_t index,
                                                     OMNodePtr& result) const {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(! unresolvedArgumentList);
        QVL_NEXT(frame, READ);
    QVL_CALL_STEP(frame, READ, accessOMNodeReadOnlyResolved_yielding(task, success, scope, OMArgList(), index, result))
    QVL_AFTER_CALL(READ)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMNode::accessOMNodeReadOnlyUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                     const OMArgList& unresolvedArgumentList,
                                                     const std::string& attribute, OMNodePtr& result) const {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(! unresolvedArgumentList);
        QVL_NEXT(frame, READ);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnlyResolved_yielding(task, success, scope, OMArgList(), attribute, result))
    QVL_AFTER_CALL(READ)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// GET reads through the read-only access; GET_CREATE answers with an Error node; a node without children
// cannot be SET.
void OMNode::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                           const OMArgList& args, AccessType accessType,
                                           const std::string& attribute, OMNodePtr& result) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool readSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (accessType == AccessType::GET) QVL_NEXT(frame, READ);
        if (accessType == AccessType::GET_CREATE) result = makeErrorNode();
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnlyResolved_yielding(task, frame->readSuccess, scope, args, attribute, result))
    QVL_AFTER_CALL(READ)
        success = frame->readSuccess;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMNode::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                           const OMArgList& args, AccessType accessType, size_t index,
                                           OMNodePtr& result) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool readSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (accessType == AccessType::GET) QVL_NEXT(frame, READ);
        if (accessType == AccessType::GET_CREATE) result = makeErrorNode();
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnlyResolved_yielding(task, frame->readSuccess, scope, args, index, result))
    QVL_AFTER_CALL(READ)
        success = frame->readSuccess;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The arguments are evaluated first (read, at run time); the resolving access then gets the evaluated list.
#define QVL_ACCESS_UNRESOLVED_BODY(key)                                                                         \
    enum Step : uint32_t { RESOLVE_ARGUMENTS = 1, ACCESS = 2 };                                                 \
    struct LocalVariableState : virtual OMFunctionState {                                                       \
        OMArgList resolvedArgs;                                                                                 \
        bool argumentsResolved = false;                                                                         \
    };                                                                                                          \
    YieldingFrame<LocalVariableState> frame(task);                                                              \
    if (frame.isStarting()) success = false;                                                                    \
    QVL_STEPS_BEGIN(frame)                                                                                      \
    case 0:                                                                                                     \
        if (!unresolvedArgs) QVL_NEXT(frame, ACCESS);                                                           \
        QVL_NEXT(frame, RESOLVE_ARGUMENTS);                                                                     \
    QVL_CALL_STEP(frame, RESOLVE_ARGUMENTS,                                                                     \
                  resolveArgumentList_yielding(task, frame->resolvedArgs, AccessType::GET, unresolvedArgs,      \
                                               frame->argumentsResolved, scope, ScriptPhase::RUN))              \
    QVL_AFTER_CALL(RESOLVE_ARGUMENTS)                                                                           \
        if (!frame->argumentsResolved) QVL_FINISH(frame);                                                       \
        QVL_NEXT(frame, ACCESS);                                                                                \
    QVL_CALL_STEP(frame, ACCESS,                                                                                \
                  accessOMNodeResolved_yielding(task, success, scope, frame->resolvedArgs, accessType, key, result)) \
    QVL_AFTER_CALL(ACCESS)                                                                                      \
        QVL_FINISH(frame);                                                                                      \
    QVL_STEPS_END(frame)

void OMNode::accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                             const OMArgList& unresolvedArgs, AccessType accessType,
                                             const std::string& attribute, OMNodePtr& result) {
    QVL_ACCESS_UNRESOLVED_BODY(attribute)
}

void OMNode::accessOMNodeUnresolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                             const OMArgList& unresolvedArgs, AccessType accessType, size_t index,
                                             OMNodePtr& result) {
    QVL_ACCESS_UNRESOLVED_BODY(index)
}

#undef QVL_ACCESS_UNRESOLVED_BODY

// --- structural defaults ------------------------------------------------------------------------------

bool OMNode::atEnd(const OMMap::const_iterator&) const { return true; }
bool OMNode::atEnd(const OMArray::const_iterator&) const { return true; }

bool OMNode::clear() {
    setUndefined();
    fIsDataStructure = false;
    fDataStructureKey.clear();
    fDataStructureParent.reset();
    return true;
}

OMNodePtr OMNode::clone(size_t) const {
    LOG_ERROR("should be overridden");
    return nullptr;
}

bool OMNode::contains(size_t index) const { return getType() == OMType::Array && index < getSize(); }

bool OMNode::contains(const std::string& attribute) const {
    if (getType() != OMType::Map) return false;
    OMNodePtr result;
    return accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), attribute, result);
}

bool OMNode::erase(const std::string&) { return false; }
bool OMNode::erase(size_t) { return false; }

OMNodePtr OMNode::getDataStructureParent() { return fDataStructureParent.lock(); }

size_t OMNode::getDataStructureIdx() const {
    size_t retVal = NO_INDEX;
    QVL_BLOCK_BEGIN
        const OMNodePtr parent = fDataStructureParent.lock();
        if (!parent || parent->getType() != OMType::Array) QVL_LEAVE;
        if (!fDataStructureKey.empty()) {
            const std::string_view cached = fDataStructureKey.view();
            size_t index = 0;
            const auto [end, error] = std::from_chars(cached.data(), cached.data() + cached.size(), index);
            SANITY_CHECK(error == std::errc() && end == cached.data() + cached.size());
            if (parent->getOMNode(index).get() == this) {
                retVal = index;
                QVL_LEAVE;
            }
            // The cached position is stale: the node has moved within its Array.
            fDataStructureKey.clear();
        }
        const std::shared_ptr<IOMNodeIterator> arrayIterator = parent->getNodeIterator();
        if (!arrayIterator) QVL_LEAVE;
        for (size_t position = 0; !arrayIterator->atEnd(); ++(*arrayIterator), ++position) {
            if ((*(*arrayIterator)).get() == this) {
                fDataStructureKey.assign(std::to_string(position));
                retVal = position;
                break;
            }
        }
        // Not found: the node was removed from its parent.
        if (retVal == NO_INDEX) fDataStructureParent.reset();
    QVL_BLOCK_END
    return retVal;
}

std::string OMNode::getDataStructureKey() const {
    const OMNodePtr parent = fDataStructureParent.lock();
    if (!parent) return std::string();
    const OMType parentType = parent->getType();
    if (parentType == OMType::Array) {
        const size_t index = getDataStructureIdx();
        return index == NO_INDEX ? std::string() : std::to_string(index);
    }
    if (parentType != OMType::Map) return std::string();
    if (!fDataStructureKey.empty()) {
        std::string cached(fDataStructureKey.view());
        if (parent->getOMNode(cached).get() == this) return cached;
        fDataStructureKey.clear();
    }
    std::string key;
    if (const std::shared_ptr<IOMNodeIterator> mapIterator = parent->getNodeIterator()) {
        for (; !mapIterator->atEnd(); ++(*mapIterator)) {
            if ((*(*mapIterator)).get() == this) {
                key = mapIterator->getKey();
                break;
            }
        }
    }
    // Not found: the node is no longer in the Map.
    if (key.empty()) {
        fDataStructureParent.reset();
    } else {
        fDataStructureKey.assign(key);
    }
    return key;
}

std::string OMNode::getSelector() const {
    std::string retVal = getDataStructureKey();
    OMNodePtr ancestor = fDataStructureParent.lock();
    // Parent links may form a loop (a container that holds itself); the climb stops at the walk depth.
    for (size_t depth = 0; ancestor; ++depth) {
        if (depth >= MAX_WALK_DEPTH) {
            LOG_ERROR("node tree nested deeper than 1000 levels; the deeper part is left out");
            break;
        }
        retVal = ancestor->getDataStructureKey() + "/" + retVal;
        ancestor = ancestor->getDataStructureParent();
    }
    return retVal;
}

OMNodePtr OMNode::getOMNode(const std::string& attribute) const {
    OMNodePtr retVal;
    if (accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), attribute, retVal)) return retVal;
    if (isScriptErrorWanted()) {
        logScriptError(Utils::stringFormat("access to attr %s failed", attribute.c_str()).c_str());
    }
    QVL_BLOCK_BEGIN
        retVal = OMStored::undefinedFactory();
        SANITY_CHECK(retVal);
        SANITY_CHECK(retVal->setError());
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMNode::getOMNode(size_t index) const {
    OMNodePtr retVal;
    if (accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), index, retVal)) return retVal;
    // The index is printed as a signed number, as the text has always shown it (all bits set is -1).
    if (isScriptErrorWanted()) {
        logScriptError(Utils::stringFormat("access to idx %lld failed", static_cast<long long>(index)).c_str());
    }
    QVL_BLOCK_BEGIN
        retVal = OMStored::undefinedFactory();
        SANITY_CHECK(retVal);
        SANITY_CHECK(retVal->setError());
    QVL_BLOCK_END
    return retVal;
}

size_t OMNode::getSize() const { return 0; }

OMType OMNode::getType(const std::string& attribute) const {
    const OMNodePtr node = getOMNode(attribute);
    return node ? node->getType() : OMType::Undefined;
}

OMType OMNode::getType(size_t index) const {
    const OMNodePtr node = getOMNode(index);
    return node ? node->getType() : OMType::Undefined;
}

OMType OMNode::getType() const { return OMType::Undefined; }

bool OMNode::isDataStructure() const { return fIsDataStructure; }

OMNodePtr OMNode::pop() {
    LOG_ERROR("unimplemented pop()");
    return OMStored::undefinedFactory();
}

bool OMNode::push(const OMNodePtr&) { return false; }

// --- data-structure links -----------------------------------------------------------------------------

bool OMNode::setDataStructureParent(const OMNodePtr& parent, const std::string& key) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const OMNodePtr current = fDataStructureParent.lock();
        if (current && current == parent) {
            retVal = true;
            QVL_LEAVE;
        }
        if (!parent) {
            SANITY_CHECK(setIsDataStructure(false));
            retVal = true;
            QVL_LEAVE;
        }
        fDataStructureParent = parent;
        fDataStructureKey.assign(key);
        SANITY_CHECK(setIsDataStructure(true));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

namespace {

// Puts `copy` in place of the child under `key` (or at `position`) of `container`. A stored container's
// vector or map is written directly; any other container stores it through its own resolving access.
bool replaceChild(IOMNode& container, bool isArray, size_t position, const std::string& key,
                  const OMNodePtr& copy) {
    if (const auto* stored = container.asStoredNode()) {
        if (isArray) {
            const OMArgList& array = stored->getArray();
            if (!array || position >= array->size()) return false;
            (*array)[position] = copy;
            return true;
        }
        const std::shared_ptr<OMMap>& map = stored->getMap();
        if (!map) return false;
        if (map->insert_or_assign(key, copy).second) MapKeyGeneration::changed();
        return true;
    }
    OMNodePtr stored = copy;
    return isArray ? container.accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, position, stored)
                   : container.accessOMNodeResolved(OMScopePtr(), OMArgList(), AccessType::SET, key, stored);
}

// The children of a container as the relinking reads them: those of a stored Array or Map straight from its
// vector or map, any other container's through its node iterator. The relinking runs in one go and replaces
// at most the child it stands on, in place, so the stored container needs no snapshot of its children; a
// child that may not be read stands there as a new Error node, as the node iterator hands it out.
class ChildCursor {
public:
    ChildCursor(const IOMNode& container, bool isArray) : fStored(container.asStoredNode()) {
        if (!fStored) {
            fIterator = container.getNodeIterator();
        } else if (isArray) {
            fArray = fStored->getArray();
        } else {
            fMap = fStored->getMap();
            if (fMap) fMapEntry = fMap->cbegin();
        }
    }
    // False when a container that is not stored gives no iterator.
    bool isValid() const { return fStored || fIterator; }
    bool atEnd() const {
        if (fIterator) return fIterator->atEnd();
        if (fArray) return fArrayPosition >= fArray->size();
        return !fMap || fMapEntry == fMap->cend();
    }
    void next() {
        if (fIterator) {
            ++(*fIterator);
        } else if (fArray) {
            ++fArrayPosition;
        } else {
            ++fMapEntry;
        }
    }
    // The child at the cursor, empty at the end.
    OMNodePtr child() const {
        if (atEnd()) return nullptr;
        if (fIterator) return **fIterator;
        if (fArray) return (*fArray)[fArrayPosition];
        if ((fStored->getAttrPermissions(fMapEntry->first) & OMStored::PERMISSION_READ) == 0) {
            return OMStored::errorFactory();
        }
        return fMapEntry->second;
    }
    // The key of a Map's child.
    std::string key() const {
        if (fIterator) return fIterator->getKey();
        return fMap && fMapEntry != fMap->cend() ? fMapEntry->first : std::string();
    }

private:
    const OMStored* fStored;
    std::shared_ptr<IOMNodeIterator> fIterator;
    OMArgList fArray;
    size_t fArrayPosition = 0;
    std::shared_ptr<OMMap> fMap;
    OMMap::const_iterator fMapEntry;
};

} // namespace

bool OMNode::setIsDataStructure(bool value) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const OMType type = getType();
        fIsDataStructure = value;
        if (!value) fDataStructureParent.reset();
        if (type != OMType::Array && type != OMType::Map) {
            retVal = true;
            QVL_LEAVE;
        }
        // The relinking recurses through the children; a container already being relinked further up is
        // linked already. A tree deeper than the walk limit is not linked below it, and that is no failure: no
        // walk of a path reaches that deep (it fails at the limit), and a value may nest deeper than the limit.
        WalkGuard guard(fDataStructurePath, this);
        if (!guard.isEntered()) {
            retVal = true;
            QVL_LEAVE;
        }
        const bool isArray = type == OMType::Array;
        ChildCursor children(*this, isArray);
        if (!children.isValid()) QVL_LEAVE;
        const OMNodePtr thisNode = weak_from_this().lock();
        SANITY_CHECK(thisNode);
        for (size_t position = 0; !children.atEnd(); children.next(), ++position) {
            if (isArray) SANITY_CHECK(children.child());
            const OMNodePtr subNode = children.child();
            SANITY_CHECK(subNode);
            const std::string key = isArray ? std::to_string(position) : children.key();
            const OMNodePtr subNodeParent = subNode->getDataStructureParent();
            if (value) {
                if (!subNodeParent) {
                    subNode->setDataStructureParent(thisNode, key);
                } else if (subNodeParent != thisNode) {
                    // The child belongs to another data structure: this container gets a deep copy of it.
                    const OMNodePtr copy = subNode->clone(std::numeric_limits<size_t>::max());
                    SANITY_CHECK(copy);
                    copy->setDataStructureParent(thisNode, key);
                    SANITY_CHECK(replaceChild(*this, isArray, position, key, copy));
                }
            } else if (subNodeParent == thisNode) {
                subNode->setIsDataStructure(false);
            }
        }
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// --- script error log ---------------------------------------------------------------------------------

void OMNode::logScriptError(const char* message) {
    Task::noteScriptError(message);
    if (!fLogScriptError) return;
    // No file, or the name of the process's own standard output or error: written through that descriptor.
    const int descriptor = fScriptErrorLogFile.empty() ? Platform::STANDARD_ERROR
                                                       : Platform::standardDescriptorNamedBy(fScriptErrorLogFile);
    if (descriptor >= 0) {
        std::string line = message;
        line += '\n';
        Platform::lookAtStandard(descriptor);
        Platform::writeStandard(descriptor, line.data(), line.size());
        return;
    }
    // Opened and closed per message, so that every message is on disk when the call returns.
    std::string line = message;
    line += '\n';
    Platform::appendToFile(fScriptErrorLogFile, line, 0666);
}

void OMNode::setLogScriptError(bool value) { fLogScriptError = value; }
bool OMNode::getLogScriptError() { return fLogScriptError; }
bool OMNode::isScriptErrorWanted() { return fLogScriptError || Task::isAnyTaskKeepingScriptErrors(); }
void OMNode::setScriptErrorLogFile(const std::string& path) { fScriptErrorLogFile = path; }
const std::string& OMNode::getScriptErrorLogFile() { return fScriptErrorLogFile; }

} // namespace Qvl
