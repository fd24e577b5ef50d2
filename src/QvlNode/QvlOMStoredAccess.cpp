// Child access and assignment on stored nodes: read-only and resolving access by key and index, direct
// child stores, store-and-return, erasure and the reset to Undefined.
#include "QvlNode/QvlOMStored.h"

#include <string>
#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlMapKeyGeneration.h"
#include "QvlObject/QvlGUID.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// A store past the end of an Array fills the gap with Undefined nodes; a gap wider than this is refused, so
// that one stray index cannot exhaust the memory.
constexpr size_t MAX_ARRAY_GROWTH = 1048576;

// The first test lets an index inside the Array or right at its end pass, and also keeps the
// unsigned subtraction from wrapping. With 10 elements, index 1048586 is a gap of exactly 1048576
// and passes; index 1048587 is refused with a script error.
bool isGrowthRefused(size_t idx, size_t size) {
    if (idx <= size || idx - size <= MAX_ARRAY_GROWTH) return false;
    OMNode::logScriptError("index out of range");
    return true;
}

} // namespace

// --- read-only access ----------------------------------------------------------------------------------------

void OMStored::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                     const OMArgList& args, const std::string& attr,
                                                     OMNodePtr& result) const {
    enum Step : uint32_t { READ_BY_INDEX = 7 };  // an Array element named by a key of digits
    // These two live in the frame because the nested call may suspend: it gets `indexSuccess` by
    // reference and reads `index` again when it goes on, so neither may be a plain local variable.
    struct LocalVariableState : virtual OMFunctionState {
        bool indexSuccess = false;
        size_t index = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    // Cleared on the first entry only, so every early finish below reports failure without setting
    // it again.
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // A stored node takes no arguments on child access, and only containers have children;
        // both cases end with an empty result and no log entry.
        if (args || (fType != OMType::Array && fType != OMType::Map)) {
            result.reset();
            QVL_FINISH(frame);
        }
        if (fType == OMType::Array) {
            // An Array is read by a key made only of digits.
            if (!Utils::isNumeric(attr)) {
                result.reset();
                QVL_FINISH(frame);
            }
            frame->index = Utils::stringToUnsigned(attr);
            // The element is read by the index overload, so the range check stands in one place:
            // key "12" ends there as index 12.
            QVL_NEXT(frame, READ_BY_INDEX);
        }
        SANITY_CHECK(fMap);
        const auto it = fMap->find(attr);
        // A missing key is an ordinary failure: the result is empty and no entry is made, unlike
        // GET_CREATE in writeMapEntry.
        if (it == fMap->end()) {
            result.reset();
            QVL_FINISH(frame);
        }
        const OMNodePtr& omNode = it->second;
        // The caller gets the node the Map itself holds, not a copy, so a change made through the
        // result shows in the Map.
        result = omNode;
        SANITY_CHECK(omNode);
        success = true;
        QVL_FINISH(frame);
    }
    QVL_CALL_STEP(frame, READ_BY_INDEX,
                  accessOMNodeReadOnlyResolved_yielding(task, frame->indexSuccess, scope, OMArgList(), frame->index,
                                                        result))
    QVL_AFTER_CALL(READ_BY_INDEX) {
        if (!frame->indexSuccess) {
            result.reset();
            QVL_FINISH(frame);
        }
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void OMStored::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                     const OMArgList& args, size_t idx, OMNodePtr& result) const {
    (void)scope;
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // A Map is refused here even when it has a key made of digits; such an entry is reached
        // through the key overload only.
        if (args || fType != OMType::Array) {
            result.reset();
            QVL_FINISH(frame);
        }
        SANITY_CHECK(fArray);
        // An index equal to the size is already out of range. Reading never grows the Array; only
        // the writes do, through fillArrayUpTo.
        if (idx >= fArray->size()) {
            result.reset();
            QVL_FINISH(frame);
        }
        const OMNodePtr& omNode = (*fArray)[idx];
        result = omNode;
        SANITY_CHECK(omNode);
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

// --- resolving access ----------------------------------------------------------------------------------------

bool OMStored::writeMapEntry(AccessType accessType, const std::string& attr, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fMap);
        // Permissions are tested before anything is changed, so a refused write leaves the Map as
        // it was. An attribute without an entry has 7, and 7 & 2 is 2, so it may be written; one
        // with only the read bit gives 1 & 2 = 0 and is refused.
        const uint32_t permissions = getAttrPermissions(attr);
        if ((permissions & PERMISSION_WRITE) == 0) {
            LOG_ERROR("not permitted - need PERMISSION_WRITE");
            break;
        }
        // The access type only admits the write. Whether an entry's node is taken over or replaced
        // depends on `result` being empty or not.
        if (accessType != AccessType::GET_CREATE && accessType != AccessType::SET) {
            LOG_ERROR("unexpected accessType");
            break;
        }
        // The node's own handle is needed only to compare and set data-structure parents, so other
        // nodes skip the lock.
        const OMNodePtr thisNode = fIsDataStructure ? weak_from_this().lock() : OMNodePtr();
        // One node never belongs to two data structures: a node from elsewhere is stored as a copy.
        if (result && fIsDataStructure && result->getDataStructureParent() != thisNode) result = result->clone(0);
        // One search of the map: an existing entry is read or replaced in place, a new one goes in at its spot.
        auto it = fMap->lower_bound(attr);
        // lower_bound gives the first key not below `attr`, so the keys must still be compared.
        // With keys "a" and "c", a write of "b" lands on "c": the keys differ, and that position
        // becomes the hint for the insertion.
        if (it != fMap->end() && it->first == attr) {
            if (!result) {
                result = it->second;
                if (!result) result = undefinedFactory();
            }
            it->second = result;
        } else {
            if (!result) result = undefinedFactory();
            fMap->emplace_hint(it, attr, result);
            // Only a new key changes the generation; replacing the node under an existing key
            // leaves the set of keys as it was.
            MapKeyGeneration::changed();
        }
        // The link is set last, when `result` is certain to be the node stored, be it the
        // caller's, a clone, the old entry or a new one.
        if (fIsDataStructure) {
            SANITY_CHECK_AS("omNode->setDataStructureParent(thisNode, attr)",
                            result->setDataStructureParent(thisNode, attr));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::fillArrayUpTo(size_t idx) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isGrowthRefused(idx, fArray->size())) QVL_LEAVE
        const OMNodePtr thisNode = fIsDataStructure ? weak_from_this().lock() : OMNodePtr();
        // The slot at `idx` itself is filled too: with 2 elements and index 4, nodes go in at 2, 3
        // and 4, and the size becomes 5. An index already inside the Array adds nothing. Nodes
        // added before a failure stay.
        while (idx >= fArray->size()) {
            const OMNodePtr fillNode = undefinedFactory();
            SANITY_CHECK(fillNode);
            if (fIsDataStructure) SANITY_CHECK(fillNode->setDataStructureParent(thisNode, std::to_string(idx)));
            fArray->push_back(fillNode);
        }
        // A check that fails inside the loop leaves only the loop. This passes the exit on to the
        // block; without it, an Array that is still too short would be reported as filled.
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::writeArrayElement(AccessType accessType, size_t idx, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fArray);
        // Tested before the fill, so that a wrong access type does not grow the Array.
        if (accessType != AccessType::GET_CREATE && accessType != AccessType::SET) {
            LOG_ERROR("unexpected accessType");
            QVL_LEAVE
        }
        // After this the slot at `idx` exists, which the unchecked element accesses below rely on.
        if (!fillArrayUpTo(idx)) QVL_LEAVE
        const OMNodePtr thisNode = fIsDataStructure ? weak_from_this().lock() : OMNodePtr();
        // The clone replaces the caller's handle as well, so the caller goes on with the node that
        // is stored and not with the foreign one. Outside a data structure the given node itself
        // is stored and shared.
        if (result && fIsDataStructure && result->getDataStructureParent() != thisNode) result = result->clone(0);
        // An empty `result` takes the node already in the slot; for an index past the old end that
        // is the Undefined node the fill just made.
        if (!result) result = (*fArray)[idx];
        if (!result) result = undefinedFactory();
        (*fArray)[idx] = result;
        if (fIsDataStructure) {
            SANITY_CHECK_AS("omNode->setDataStructureParent(thisNode, std::to_string(idx))",
                            result->setDataStructureParent(thisNode, std::to_string(idx)));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::writeChildAtOnce(const OMArgList& args, AccessType accessType, const std::string& attr,
                                OMNodePtr& result) {
    if (args || (fType != OMType::Array && fType != OMType::Map)) {
        result.reset();
        return false;
    }
    // A Map takes digits as a plain text key: "3" names the entry "3" here, but element 3 in an
    // Array.
    if (fType == OMType::Map) return writeMapEntry(accessType, attr, result);
    // An Array's element is named by a key made only of digits.
    if (!Utils::isNumeric(attr) || !writeArrayElement(accessType, Utils::stringToUnsigned(attr), result)) {
        result.reset();
        return false;
    }
    return true;
}

// Only an Array has elements by index. Growth and the parent link are left to writeArrayElement,
// as for a key of digits.
bool OMStored::writeChildAtOnce(const OMArgList& args, AccessType accessType, size_t idx, OMNodePtr& result) {
    if (args || fType != OMType::Array) {
        result.reset();
        return false;
    }
    return writeArrayElement(accessType, idx, result);
}

// A read goes through the read-only access, which a scope answers by its own lookup; a write is one step.
void OMStored::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                             const OMArgList& args, AccessType accessType, const std::string& attr,
                                             OMNodePtr& result) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        // The nested call's outcome waits in the frame and reaches `success` only after that call
        // has ended, so the caller sees false until then.
        bool readOnlySuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Only a GET without arguments is a read. A GET with arguments goes on to
        // writeChildAtOnce, which refuses any arguments before it looks at the access type, and so
        // fails with an empty result.
        if (!args && accessType == AccessType::GET) QVL_NEXT(frame, READ);
        success = writeChildAtOnce(args, accessType, attr, result);
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnlyResolved_yielding(task, frame->readOnlySuccess, scope, args, attr, result))
    QVL_AFTER_CALL(READ) {
        success = frame->readOnlySuccess;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void OMStored::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                             const OMArgList& args, AccessType accessType, size_t idx,
                                             OMNodePtr& result) {
    enum Step : uint32_t { READ = 5 };
    struct LocalVariableState : virtual OMFunctionState {
        bool readOnlySuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        // The access type decides what happens past the end: with 3 elements and index 5, GET
        // fails with an empty result, while GET_CREATE grows the Array to 6 elements and gives the
        // new last one.
        if (!args && accessType == AccessType::GET) QVL_NEXT(frame, READ);
        success = writeChildAtOnce(args, accessType, idx, result);
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, READ, accessOMNodeReadOnlyResolved_yielding(task, frame->readOnlySuccess, scope, args, idx,
                                                                  result))
    QVL_AFTER_CALL(READ) {
        success = frame->readOnlySuccess;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

// --- direct stores -------------------------------------------------------------------------------------------

void OMStored::set_yielding(const TaskPtr& task, OMNodePtr& result, const std::string& attr,
                            const OMNodePtr& value) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    // There is no success flag here: an empty result after the call is the only sign that nothing
    // was stored.
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(fType == OMType::Map);
        SANITY_CHECK(fMap);
        // A container never holds an empty handle.
        SANITY_CHECK(value);
        const uint32_t permissions = getAttrPermissions(attr);
        if ((permissions & PERMISSION_WRITE) == 0) {
            LOG_ERROR("not permitted -- need PERMISSION_WRITE");
            QVL_FINISH(frame);
        }
        // The given node itself goes in, without a clone or a parent link. The returned `second`
        // is true only when the key is new, the one case that changes the set of keys.
        if (fMap->insert_or_assign(attr, value).second) MapKeyGeneration::changed();
        result = value;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void OMStored::set_yielding(const TaskPtr& task, OMNodePtr& result, size_t idx, const OMNodePtr& value) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(fType == OMType::Array);
        SANITY_CHECK(fArray);
        SANITY_CHECK(value);
        // The fill makes sure that slot `idx` exists, and the value then replaces the Undefined
        // node put there. A gap that is too wide ends here with the result still empty.
        if (!fillArrayUpTo(idx)) QVL_FINISH(frame);
        (*fArray)[idx] = value;
        result = value;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

// --- store and return ----------------------------------------------------------------------------------------

// The node layer checks the value and stores it through this node's resolving access; a store that did not
// happen is reported here as well.
void OMStored::setAndAccess_yielding(const TaskPtr& task, bool& success, const std::string& attr,
                                     OMNodePtr& value) {
    enum Step : uint32_t { STORE = 569 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:  // the call is the first step
    // The call names OMNode on purpose: an unqualified one would be dispatched to this override
    // again and never end. `success` and `value` are the caller's own, so the frame needs no
    // locals.
    QVL_CALL_STEP(frame, STORE, OMNode::setAndAccess_yielding(task, success, attr, value))
    QVL_AFTER_CALL(STORE) {
        SANITY_CHECK(success);
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void OMStored::setAndAccess_yielding(const TaskPtr& task, bool& success, size_t idx, OMNodePtr& value) {
    enum Step : uint32_t { STORE = 571 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:  // the call is the first step
    // As for the key overload, the base class does the store and writes straight into the caller's
    // `success` and `value`.
    QVL_CALL_STEP(frame, STORE, OMNode::setAndAccess_yielding(task, success, idx, value))
    QVL_AFTER_CALL(STORE) {
        SANITY_CHECK(success);
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void OMStored::setAndAccess_yielding(const TaskPtr& task, bool& success, OMNodePtr& value) {
    enum Step : uint32_t { STORE = 573 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:  // the call is the first step
    // Without a key or index, the base class's outcome goes to the caller as it is, with no check
    // of `success` afterwards.
    QVL_CALL_STEP(frame, STORE, OMNode::setAndAccess_yielding(task, success, value))
    QVL_AFTER_CALL(STORE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// --- erasure and reset ---------------------------------------------------------------------------------------

bool OMStored::setUndefined() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fType == OMType::Array) SANITY_CHECK(fArray);
        if (fType == OMType::Map) SANITY_CHECK(fMap);
        // Releasing a shared container leaves it to the other nodes that hold it. Only what the node holds is
        // released: most nodes hold a scalar, and every setter starts here.
        if (fArray) fArray.reset();
        // Only a node that holds a map changes the generation; resetting a scalar leaves
        // remembered lookups valid.
        if (fMap) {
            // A lookup remembered through this map is void once the map goes.
            MapKeyGeneration::changed();
            fMap.reset();
        }
        // Only the signature goes. The permission table beside it stays, so attribute permissions
        // outlast a change of the node's value.
        if (fRare && fRare->signature) fRare->signature.reset();
        // The capacity test also catches a text that is empty but still owns a large buffer.
        // Assigning a new string is meant to give that buffer back, which clear() would not do.
        if (!fString.empty() || fString.capacity() > std::string().capacity()) fString = std::string();
        // This must come before the next two lines: the union holds a GUID pointer only while the
        // type says so, and once it is zeroed the hold could no longer be given back.
        if (fType == OMType::GUID && fUnion.fGUID) fUnion.fGUID->letGo();
        fUnion.fInt = 0;
        fType = OMType::Undefined;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// False means that the node is no Map; a key that is not there still gives true.
bool OMStored::erase(const std::string& attribute) {
    if (fType != OMType::Map || !fMap) return false;
    // The generation changes only when an entry was really removed.
    if (fMap->erase(attribute) > 0) MapKeyGeneration::changed();
    return true;
}

// An index past the end changes nothing and still gives true. Later elements move down by one:
// after erasing index 1 of three elements, the former third is at index 1.
bool OMStored::erase(size_t index) {
    if (fType != OMType::Array || !fArray) return false;
    if (index < fArray->size()) fArray->erase(fArray->begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

} // namespace Qvl
