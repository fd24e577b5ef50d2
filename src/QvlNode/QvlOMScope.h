// Scopes: the variables of one level of script execution, held as the entries of a Map node that is linked
// to its enclosing scope, with the lookup and assignment rules of the three scope kinds and a stack of the
// script files run in the scope.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlMapKeyGeneration.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

// A scope is a stored Map node from construction on; its entries are its variables. Reading a name looks in
// the scope and then outwards; writing a name stays in the scope or goes to the enclosing scope that holds
// it already, by the scope's kind:
//   0 (root)      reads and writes its own entries only; never looks past itself.
//   1 (eval)      reads its own entries, then the enclosing chain; writes only its own entries, so a name
//                 that only an enclosing scope holds gets a new own entry that hides it.
//   2 (function)  reads like 1; writes an own entry when the name is one, else the entry of the nearest
//                 enclosing scope that holds the name (found by the walk through kind-2 scopes), else a new
//                 own entry.
// Only the attribute forms of the child access are the scope's own; the index forms are the stored node's.
class OMScope : public virtual OMStored {
public:
    static constexpr uint32_t ROOT_SCOPE = 0;
    static constexpr uint32_t EVAL_SCOPE = 1;
    static constexpr uint32_t FUNCTION_SCOPE = 2;

    // A root scope: no parent, kind 0.
    static std::shared_ptr<OMScope> factory();
    static std::shared_ptr<OMScope> factory(const std::shared_ptr<OMScope>& parent, uint32_t kind);
    ~OMScope() override;

    // The innermost script file path of this scope, else of the nearest enclosing scope that has one, else
    // the empty text.
    virtual const std::string& getCurrentScriptFilePath() const;
    virtual std::shared_ptr<OMScope> getParentScope() const;
    virtual uint32_t getScopeKind() const;
    // Removes the innermost script file path; false (with a logged check) on an empty stack.
    virtual bool popScriptFilePath();
    // Pushes the absolute form of the path.
    virtual bool pushScriptFilePath(const std::string& path);

    // Name lookup and assignment target (the scope and argument list are passed on to every access).
    using OMStored::accessOMNodeResolved_yielding;
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, const std::string& attribute,
                                       OMNodePtr& result) override;
    // The synchronous read by key: answered at once over a chain of Map scopes, else run in a task.
    using OMStored::accessOMNodeReadOnlyResolved;
    bool accessOMNodeReadOnlyResolved(const OMScopePtr& scope, const OMArgList& args, const std::string& attribute,
                                      OMNodePtr& result) const override;
    using OMStored::accessOMNodeReadOnlyResolved_yielding;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, const std::string& attribute,
                                               OMNodePtr& result) const override;

    // Where one bare name of a script was last found from one scope, kept by the expression of that name so
    // that its next read or write from the same scope goes to the map entry at once instead of searching the
    // chain by text. The scope is known by its serial number, which no other scope ever has (a freed scope
    // whose memory is reused never matches); the entry stays valid while MapKeyGeneration has not moved: no
    // scope of the chain gained or lost a key or its map since, so the walk would end at the same entry. The
    // holder is alive while the scope is: a scope holds its parents.
    struct RememberedPlace {
        uint64_t scopeSerial = 0;  // 0: nothing remembered
        uint64_t generation = 0;
        const OMScope* holder = nullptr;
        const OMNodePtr* slot = nullptr;
        // A write from the scope goes to this entry as well (a read may find the name in an enclosing scope
        // where a write would make an own entry).
        bool writable = false;
    };

    // The read by name without arguments that accessOMNodeReadOnlyResolved does, answered from `place` when
    // it was remembered from this scope and is still valid: true with the entry's node in `result`. False,
    // with nothing changed, when the read must search: nothing valid is remembered, or the entry holds no node
    // or an Error node (which the full read logs or reports).
    bool readRemembered(const RememberedPlace& place, OMNodePtr& result) const {
        if (place.scopeSerial != fSerial || place.generation != MapKeyGeneration::fValue) return false;
        const OMNodePtr& node = *place.slot;
        if (!node || node->getType() == OMType::Error) return false;
        result = node;
        return true;
    }
    // The write by name (SET or GET_CREATE, no arguments) to a remembered entry, as writeMapEntry would do
    // it there: `result` is the node to store, or empty to take the entry's node; it is the stored node
    // afterwards. False, with nothing changed, when the place is not valid for a write from this scope or the
    // write must be refused or take its full way.
    bool writeRemembered(const RememberedPlace& place, const std::string& attribute, OMNodePtr& result) const;
    // The entry a read by name from this scope finds, when `place` was remembered from this scope and is still
    // valid; else null. The entry may hold no node.
    const OMNodePtr* rememberedEntry(const RememberedPlace& place) const {
        if (place.scopeSerial != fSerial || place.generation != MapKeyGeneration::fValue) return nullptr;
        return place.slot;
    }
    // The entry writeRemembered would write, holding a node; null when it would refuse.
    OMNodePtr* writableRememberedEntry(const RememberedPlace& place, const std::string& attribute) const {
        if (!place.writable || place.scopeSerial != fSerial || place.generation != MapKeyGeneration::fValue) {
            return nullptr;
        }
        // The entry lies in the holder's map, which the scopes change through their non-const handle on it; the
        // lookups only hand it out for reading.
        OMNodePtr& entry = const_cast<OMNodePtr&>(*place.slot);
        // An entry without node, a holder linked into a data structure (its entries are copies linked to it) or
        // a name without write permission take the full write, which handles or refuses them.
        if (!entry || place.holder->fIsDataStructure ||
            (place.holder->getAttrPermissions(attribute) & PERMISSION_WRITE) == 0) {
            return nullptr;
        }
        return &entry;
    }
    // accessOMNodeReadOnlyResolved without arguments (`scope` is this scope's own handle), remembering in
    // `place` the entry where the walk found the name when the walk answered at once.
    bool readByName(const OMScopePtr& scope, const std::string& attribute, RememberedPlace& place,
                    OMNodePtr& result) const;

    // The write access by name (SET or GET_CREATE, no arguments) done at once, for the usual case that no
    // step of it can wait: the lookup for a function scope meets Map scopes only and the scope that gets the
    // entry is a Map. `success` and `result` are then those of accessOMNodeResolved_yielding. False, with
    // nothing changed, when the access must run as the resumable operation. With a `place`, the entry written
    // is remembered there for the next access (see writeRemembered).
    bool accessDirect(bool& success, AccessType accessType, const std::string& attribute, OMNodePtr& result,
                      RememberedPlace* place = nullptr);

    // Stores `value` under `name` in the scope's own map, as a call binds its parameters into its new scope;
    // false when the scope is no Map or the value is empty.
    bool bindOwnEntry(const std::string& name, const OMNodePtr& value);
    // Releases the scope's own entries as its destruction would release them (the values from the last key to
    // the first) and keeps their map nodes, up to a bound per thread, for the next bindOwnEntry of a new name:
    // a call's scope, once its body has run and nothing else holds it, hands its bindings on to the next call.
    // Does nothing while another holder shares the map.
    void releaseOwnEntriesForReuse();
    // A call's scope, new and still empty, takes the map that the last finished call's scope left per thread
    // (its keys kept, their values released), so that binding a name that call bound too assigns an entry instead
    // of inserting one. Does nothing when no such map is kept or this scope's map is not its own and empty.
    // dropUnboundEntries must follow the bindings before anything else can see the scope.
    void takeSpareCallMap();
    // Removes the entries without node that takeSpareCallMap brought and no binding filled: the scope then holds
    // exactly the names bound, as a scope that began empty would.
    void dropUnboundEntries();

protected:
    OMScope(const std::shared_ptr<OMScope>& parent, uint32_t kind);

private:
    // Finds the nearest scope, starting at `start` and going outwards while the kinds allow, whose own entries
    // hold the attribute: `holder` is that scope and `result` its entry; `success` false and `holder` null
    // when no scope in reach has it.
    // The scopes of a chain stay alive while the walk runs: `start` is held by the caller and holds its
    // parents.
    static void lookUp_yielding(const TaskPtr& task, bool& success, const OMScope*& holder, const OMScope* start,
                                const OMScopePtr& scope, const OMArgList& args, const std::string& attribute,
                                OMNodePtr& result);
    // The same walk without a task step, for the usual case that every scope on it is a Map: it then never
    // suspends and needs no frame. False, with nothing decided, when it meets a scope that is no Map.
    // `slot`, when given, is the entry found, or null when nothing was found or the walk passed an entry
    // without node (which every walk logs, so such a walk is not remembered).
    static bool lookUpDirect(bool& success, const OMScope*& holder, const OMScope* start, const OMArgList& args,
                             const std::string& attribute, OMNodePtr& result, const OMNodePtr** slot = nullptr);

    // Reads an own entry straight from the scope's map when the scope is a Map, as the stored node's
    // read-only access would (it never suspends there); false when the scope is no Map and the stored node's
    // access must decide.
    // `slot` is the map's entry of the name when it has one (even one without node), else null.
    bool readOwnEntry(const OMArgList& args, const std::string& attribute, bool& found, OMNodePtr& result,
                      const OMNodePtr*& slot) const;

    // A lookup that started at this scope and found its name in an enclosing scope: the holder and the
    // holder's map entry, valid while MapKeyGeneration has not moved since. A call looks up the names of
    // the functions it calls through every scope of the callers (scoping is dynamic); remembering where a
    // scope found a name lets the next walk through it stop there.
    struct RememberedLookup {
        std::string name;
        uint64_t generation = 0;
        const OMScope* holder = nullptr;
        const OMNodePtr* slot = nullptr;
    };
    static constexpr size_t REMEMBERED_LOOKUPS = 2;
    // The remembered lookup of the name when it is still valid and its entry holds a node, else null.
    const RememberedLookup* findRemembered(const std::string& attribute) const;
    void remember(const std::string& attribute, const OMScope* holder, const OMNodePtr* slot) const;

    // Set at construction from a count that never repeats; identifies the scope in a RememberedPlace.
    const uint64_t fSerial;
    static inline uint64_t sLastSerial = 0;
    // The enclosing scope; empty for a scope without parent. Fixed at construction.
    std::shared_ptr<OMScope> fParentScope;
    uint32_t fScopeKind = ROOT_SCOPE;
    // Script file paths, innermost last.
    std::vector<std::string> fScriptFileStack;
    mutable std::array<RememberedLookup, REMEMBERED_LOOKUPS> fRemembered;
    mutable uint32_t fNextRemembered = 0;
    // Set once a scope was made with this one as parent: a new key here may then change what lookups
    // that started in such a scope found.
    mutable bool fHasChildScopes = false;
};

} // namespace Qvl
