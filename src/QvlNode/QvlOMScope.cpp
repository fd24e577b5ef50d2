// Scopes: construction, the script file stack, and name lookup and assignment over the chain of scopes.
#include "QvlNode/QvlOMScope.h"

#include <iterator>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlMapKeyGeneration.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlBlockPool.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// Map nodes handed back by finished calls' scopes, for the bindings of the next calls: each call would otherwise
// allocate and free one per parameter, "this" and "arguments". Kept per thread, at most this many; builds with the
// address sanitizer keep none, so that every node stays checked.
constexpr size_t MAX_SPARE_SCOPE_ENTRIES = 256;
thread_local std::vector<OMMap::node_type> tSpareScopeEntries;
// The maps of the last finished calls' scopes that nothing else held, their keys kept without values: the next
// call that binds the same names assigns them in place, with neither the removal of the map nodes nor their
// insertion and the rebalancing of the tree each does. A recursion finishes a call and its caller in turn before the
// next call, so a few are kept, the latest last.
constexpr size_t MAX_SPARE_CALL_MAPS = 8;
thread_local std::vector<std::shared_ptr<OMMap>> tSpareCallMaps;
// The empty maps that the scopes taking those were made with, for the scopes that hand theirs back.
thread_local std::vector<std::shared_ptr<OMMap>> tEmptyCallMaps;
} // namespace

OMScope::OMScope(const std::shared_ptr<OMScope>& parent, uint32_t kind)
    : fSerial(++sLastSerial), fParentScope(parent), fScopeKind(kind) {
    if (parent) parent->fHasChildScopes = true;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(setEmptyMap());
    QVL_BLOCK_END
}

OMScope::~OMScope() {
    // A scope holds its parent strongly. Releasing a long chain that nothing else holds would destroy it
    // recursively, one scope inside the other's destructor; release it link by link instead.
    std::shared_ptr<OMScope> parent = std::move(fParentScope);
    while (parent && parent.use_count() == 1) {
        std::shared_ptr<OMScope> grandParent = std::move(parent->fParentScope);
        parent.reset();
        parent = std::move(grandParent);
    }
}

std::shared_ptr<OMScope> OMScope::factory() { return factory(std::shared_ptr<OMScope>(), ROOT_SCOPE); }

std::shared_ptr<OMScope> OMScope::factory(const std::shared_ptr<OMScope>& parent, uint32_t kind) {
    // One block for the scope and its handle's count, from the per-thread pool: a scope is made on every
    // function call.
    struct Made : OMScope {
        Made(const std::shared_ptr<OMScope>& parentScope, uint32_t scopeKind) : OMScope(parentScope, scopeKind) {}
    };
    return std::allocate_shared<Made>(PoolAllocator<Made>(), parent, kind);
}

const std::string& OMScope::getCurrentScriptFilePath() const {
    for (const OMScope* current = this; current; current = current->fParentScope.get()) {
        if (!current->fScriptFileStack.empty()) return current->fScriptFileStack.back();
    }
    return Utils::EMPTY_STRING;
}

std::shared_ptr<OMScope> OMScope::getParentScope() const { return fParentScope; }

uint32_t OMScope::getScopeKind() const { return fScopeKind; }

bool OMScope::popScriptFilePath() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fScriptFileStack.empty());
        fScriptFileStack.pop_back();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMScope::pushScriptFilePath(const std::string& path) {
    fScriptFileStack.push_back(Dirs::fullPath(path, Dirs::PATH_SEPARATOR));
    return true;
}

bool OMScope::readOwnEntry(const OMArgList& args, const std::string& attribute, bool& found, OMNodePtr& result,
                           const OMNodePtr*& slot) const {
    const std::shared_ptr<OMMap>& map = getMap();
    if (getType() != OMType::Map || !map) return false;
    found = false;
    result.reset();
    slot = nullptr;
    if (args) return true;
    const auto entry = map->find(attribute);
    if (entry == map->end()) return true;
    slot = &entry->second;
    QVL_BLOCK_BEGIN
        const OMNodePtr& omNode = entry->second;
        SANITY_CHECK(omNode);
        result = omNode;
        found = true;
    QVL_BLOCK_END
    return true;
}

const OMScope::RememberedLookup* OMScope::findRemembered(const std::string& attribute) const {
    for (const RememberedLookup& remembered : fRemembered) {
        if (remembered.generation == MapKeyGeneration::fValue && remembered.name == attribute && *remembered.slot) {
            return &remembered;
        }
    }
    return nullptr;
}

void OMScope::remember(const std::string& attribute, const OMScope* holder, const OMNodePtr* slot) const {
    RememberedLookup& remembered = fRemembered[fNextRemembered];
    fNextRemembered = (fNextRemembered + 1) % REMEMBERED_LOOKUPS;
    remembered.name = attribute;
    remembered.generation = MapKeyGeneration::fValue;
    remembered.holder = holder;
    remembered.slot = slot;
}

bool OMScope::lookUpDirect(bool& success, const OMScope*& holder, const OMScope* start, const OMArgList& args,
                           const std::string& attribute, OMNodePtr& result, const OMNodePtr** foundSlot) {
    bool found = false;
    // A walk that met an entry without node (logged, and passed as if absent) is not remembered, so that
    // the next walk logs it again.
    bool rememberable = true;
    const OMNodePtr* slot = nullptr;
    if (foundSlot) *foundSlot = nullptr;
    for (const OMScope* current = start; current; current = current->fParentScope.get()) {
        // A scope that remembers where a walk from it found the name answers for itself and the scopes
        // above it: the keys of all of them are as they were then. A lookup with arguments finds no entry.
        if (!args) {
            if (const RememberedLookup* remembered = current->findRemembered(attribute)) {
                result = *remembered->slot;
                success = true;
                holder = remembered->holder;
                if (current != start && rememberable) start->remember(attribute, holder, remembered->slot);
                if (foundSlot && rememberable) *foundSlot = remembered->slot;
                return true;
            }
        }
        if (!current->readOwnEntry(args, attribute, found, result, slot)) return false;
        if (found) {
            success = true;
            holder = current;
            // A name found in the scope itself or in its parent costs no more to find again.
            if (current != start && current != start->fParentScope.get() && rememberable) {
                start->remember(attribute, holder, slot);
            }
            if (foundSlot && rememberable) *foundSlot = slot;
            return true;
        }
        if (slot) rememberable = false;
        // A scope of kind 0 is searched but never looked past.
        if (current->fScopeKind == ROOT_SCOPE) break;
    }
    success = false;
    holder = nullptr;
    return true;
}

void OMScope::lookUp_yielding(const TaskPtr& task, bool& success, const OMScope*& holder, const OMScope* start,
                              const OMScopePtr& scope, const OMArgList& args, const std::string& attribute,
                              OMNodePtr& result) {
    enum Step : uint32_t {
        OWN_ENTRIES = 1,    // from the scope at hand up the chain
        STORED_ACCESS = 2,  // a scope that is no Map
        FOUND = 3,
    };
    struct LocalVariableState : virtual OMFunctionState {
        const OMScope* current = nullptr;
        bool found = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        success = false;
        holder = nullptr;
    }
    QVL_STEPS_BEGIN(frame)
    case 0:
        frame->current = start;
        [[fallthrough]];
    case OWN_ENTRIES:
        // Own entries of one scope after the other, straight from the maps while the scopes are Maps.
        frame->found = false;
        while (frame->current) {
            const OMNodePtr* slot = nullptr;
            if (!frame->current->readOwnEntry(args, attribute, frame->found, result, slot)) break;
            if (frame->found) break;
            if (frame->current->fScopeKind == ROOT_SCOPE) {
                frame->current = nullptr;
                break;
            }
            frame->current = frame->current->fParentScope.get();
        }
        if (!frame->current) QVL_FINISH(frame);
        if (frame->found) QVL_NEXT(frame, FOUND);
        // This scope is no Map: its stored node's own access decides.
        QVL_NEXT(frame, STORED_ACCESS);
    QVL_CALL_STEP(frame, STORED_ACCESS,
                  frame->current->OMStored::accessOMNodeReadOnlyResolved_yielding(task, frame->found, scope, args,
                                                                                  attribute, result))
    QVL_AFTER_CALL(STORED_ACCESS)
        if (frame->found && result) QVL_NEXT(frame, FOUND);
        if (frame->current->fScopeKind == ROOT_SCOPE) QVL_FINISH(frame);
        frame->current = frame->current->fParentScope.get();
        QVL_NEXT(frame, OWN_ENTRIES);
    case FOUND:
        success = true;
        holder = frame->current;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMScope::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                    const OMArgList& args, const std::string& attribute,
                                                    OMNodePtr& result) const {
    // Name lookup is the interpreter's most frequent access: a fresh call over a chain of Maps completes at
    // once, without a frame.
    const OMScope* holder = nullptr;
    if (task && !task->isResuming() && lookUpDirect(success, holder, this, args, attribute, result)) return;
    lookUp_yielding(task, success, holder, this, scope, args, attribute, result);
}

bool OMScope::accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args,
                                           const std::string& attribute, OMNodePtr& result) const {
    bool success = false;
    const OMScope* holder = nullptr;
    if (lookUpDirect(success, holder, this, args, attribute, result)) return success;
    return OMStored::accessOMNodeReadOnlyResolved(scope, args, attribute, result);
}

bool OMScope::readByName(const OMScopePtr& scope, const std::string& attribute, RememberedPlace& place,
                         OMNodePtr& result) const {
    bool success = false;
    const OMScope* holder = nullptr;
    const OMNodePtr* slot = nullptr;
    if (!lookUpDirect(success, holder, this, OMArgList(), attribute, result, &slot)) {
        return OMStored::accessOMNodeReadOnlyResolved(scope, OMArgList(), attribute, result);
    }
    if (success && slot) {
        // Only an own entry is also where a write goes: a name found further out may get an own entry.
        place = RememberedPlace{fSerial, MapKeyGeneration::fValue, holder, slot, holder == this};
    }
    return success;
}

bool OMScope::writeRemembered(const RememberedPlace& place, const std::string& attribute, OMNodePtr& result) const {
    OMNodePtr* const entry = writableRememberedEntry(place, attribute);
    if (!entry) return false;
    // As writeMapEntry on an existing entry: the given node replaces the entry's, or the entry's is taken.
    if (result) {
        *entry = result;
    } else {
        result = *entry;
    }
    return true;
}

bool OMScope::bindOwnEntry(const std::string& name, const OMNodePtr& value) {
    const std::shared_ptr<OMMap>& map = getMap();
    if (getType() != OMType::Map || !map || !value) return false;
    bool added = false;
    if (tSpareScopeEntries.empty()) {
        added = map->insert_or_assign(name, value).second;
    } else {
        // A new name goes in on a map node a finished call handed back; an existing one takes the value.
        const auto spot = map->lower_bound(name);
        added = spot == map->end() || spot->first != name;
        if (added) {
            OMMap::node_type entry = std::move(tSpareScopeEntries.back());
            tSpareScopeEntries.pop_back();
            entry.key() = name;
            entry.mapped() = value;
            map->insert(spot, std::move(entry));
        } else {
            spot->second = value;
        }
    }
    if (added) {
        // A new key changes what walks through this scope find: those remembered here, and, once the scope
        // has had inner scopes, those remembered there. A call binds into its new scope before anything runs
        // in it, so usually only its own (empty) memory is dropped.
        if (fHasChildScopes) {
            MapKeyGeneration::changed();
        } else {
            for (RememberedLookup& remembered : fRemembered) remembered.generation = 0;
        }
    }
    return true;
}

void OMScope::releaseOwnEntriesForReuse() {
    const std::shared_ptr<OMMap>& map = getMap();
    if (getType() != OMType::Map || !map || map.use_count() != 1) return;
    if (BlockPool::KEEPS_BLOCKS && tSpareCallMaps.size() < MAX_SPARE_CALL_MAPS) {
        // The values go from the last key to the first, as below; the keys stay for the next call's bindings.
        // The scope keeps an empty map of its own in its place until it goes.
        for (auto entry = map->rbegin(); entry != map->rend(); ++entry) entry->second.reset();
        tSpareCallMaps.push_back(std::move(fMap));
        if (tEmptyCallMaps.empty()) {
            fMap = std::allocate_shared<OMMap>(PoolAllocator<OMMap>());
        } else {
            fMap = std::move(tEmptyCallMaps.back());
            tEmptyCallMaps.pop_back();
        }
        return;
    }
    // The map's own release drops its entries from the last key to the first; so does this. No remembered
    // lookup can name an entry here: a scope that nothing else holds has no inner scopes left.
    while (!map->empty()) {
        OMMap::node_type entry = map->extract(std::prev(map->end()));
        entry.mapped().reset();
        if (BlockPool::KEEPS_BLOCKS && tSpareScopeEntries.size() < MAX_SPARE_SCOPE_ENTRIES) {
            tSpareScopeEntries.push_back(std::move(entry));
        }
    }
}

void OMScope::takeSpareCallMap() {
    if (tSpareCallMaps.empty() || getType() != OMType::Map || !fMap || fMap.use_count() != 1 || !fMap->empty()) {
        return;
    }
    if (tEmptyCallMaps.size() < MAX_SPARE_CALL_MAPS) tEmptyCallMaps.push_back(std::move(fMap));
    fMap = std::move(tSpareCallMaps.back());
    tSpareCallMaps.pop_back();
}

void OMScope::dropUnboundEntries() {
    if (getType() != OMType::Map || !fMap) return;
    for (auto entry = fMap->begin(); entry != fMap->end();) {
        if (entry->second) {
            ++entry;
            continue;
        }
        const auto next = std::next(entry);
        OMMap::node_type node = fMap->extract(entry);
        if (tSpareScopeEntries.size() < MAX_SPARE_SCOPE_ENTRIES) tSpareScopeEntries.push_back(std::move(node));
        entry = next;
    }
}

bool OMScope::accessDirect(bool& success, AccessType accessType, const std::string& attribute, OMNodePtr& result,
                           RememberedPlace* place) {
    if (accessType != AccessType::SET && accessType != AccessType::GET_CREATE) return false;
    OMScope* target = this;
    OMNodePtr foundNode;
    // Whether the entry written may be remembered: not when the walk passed an entry without node, which a
    // later read from this scope must meet (and log) again.
    bool rememberable = true;
    if (fScopeKind == FUNCTION_SCOPE && fParentScope) {
        bool found = false;
        const OMScope* holder = nullptr;
        const OMNodePtr* foundSlot = nullptr;
        if (!lookUpDirect(found, holder, this, OMArgList(), attribute, foundNode, &foundSlot)) return false;
        // A name found nowhere gets an own entry, which a later read finds before any scope it passed.
        rememberable = found ? foundSlot != nullptr : true;
        if (found && holder != this) {
            // As in the resumable access: the walk for writes passes through function scopes only.
            target = fParentScope.get();
            while (target != holder && target->fScopeKind == FUNCTION_SCOPE) target = target->fParentScope.get();
        }
    }
    if (target->getType() != OMType::Map) return false;
    if (target != this && accessType == AccessType::GET_CREATE && !result) result = std::move(foundNode);
    success = target->writeMapEntry(target == this ? accessType : AccessType::SET, attribute, result);
    if (success && place && rememberable && !target->fIsDataStructure) {
        // A read or write from this scope now ends at the entry written: the walk reaches it before any other
        // holder (the scopes it passed did not have the name). Found again by a search of its own, so that
        // the write and its log lines stay as they are; this runs once per scope and name.
        const auto entry = target->getMap()->find(attribute);
        if (entry != target->getMap()->end()) {
            *place = RememberedPlace{fSerial, MapKeyGeneration::fValue, target, &entry->second, true};
        }
    }
    return true;
}

void OMScope::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                            const OMArgList& args, AccessType accessType,
                                            const std::string& attribute, OMNodePtr& result) {
    enum Step : uint32_t {
        LOOK_UP = 2,        // who holds the name already
        CHOOSE_TARGET = 3,
        WRITE = 4,
    };
    if (accessType == AccessType::GET) {
        accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, attribute, result);
        return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        bool found = false;
        const OMScope* holder = nullptr;
        OMNodePtr foundNode;
        // The scope whose own entry is written.
        OMScope* target = nullptr;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (accessType != AccessType::SET && accessType != AccessType::GET_CREATE) {
            LOG_ERROR("unexpected accessType");
            QVL_FINISH(frame);
        }
        frame->target = this;
        // Only a function scope writes to an enclosing scope, and only to one that holds the name already.
        if (fScopeKind != FUNCTION_SCOPE || !fParentScope) QVL_NEXT(frame, WRITE);
        if (lookUpDirect(frame->found, frame->holder, this, args, attribute, frame->foundNode)) {
            QVL_NEXT(frame, CHOOSE_TARGET);
        }
        QVL_NEXT(frame, LOOK_UP);
    QVL_CALL_STEP(frame, LOOK_UP,
                  lookUp_yielding(task, frame->found, frame->holder, this, scope, args, attribute, frame->foundNode))
    QVL_AFTER_CALL(LOOK_UP)
        QVL_NEXT(frame, CHOOSE_TARGET);
    case CHOOSE_TARGET:
        if (!frame->found || frame->holder == this) QVL_NEXT(frame, WRITE);
        // The walk for writes passes through function scopes only: the holder gets the entry when that walk
        // reaches it, else the first scope of another kind on the way gets an own entry.
        frame->target = fParentScope.get();
        while (frame->target != frame->holder && frame->target->fScopeKind == FUNCTION_SCOPE) {
            frame->target = frame->target->fParentScope.get();
        }
        if (accessType == AccessType::GET_CREATE && !result) result = frame->foundNode;
        frame->foundNode.reset();
        QVL_NEXT(frame, WRITE);
    // An enclosing scope is written with SET: it receives the node found there (GET_CREATE) or the new value.
    QVL_CALL_STEP(frame, WRITE,
                  frame->target->OMStored::accessOMNodeResolved_yielding(
                      task, success, scope, args, frame->target == this ? accessType : AccessType::SET, attribute,
                      result))
    QVL_AFTER_CALL(WRITE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
