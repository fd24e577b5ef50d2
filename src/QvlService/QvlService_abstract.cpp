// The service tree: attaching and detaching, membership, the name tables, registration by GUID,
// deregistration and the deleter every service ends in.
#include "QvlService/QvlService_abstract.h"

#include <list>
#include <unordered_map>
#include <utility>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlIInternalCoordinator.h"

namespace Qvl {

// The children of one group in attach order, found by their filing key: the GUID for registered children,
// the object itself for unregistered ones. Appending, finding and erasing by key are constant-time.
class Service_abstract::ChildGroup {
public:
    // The key is stored with the child because a child's GUID can differ later from the one it was
    // filed under; detachGroup erases by this stored key. The handle is a shared one, so a parent
    // keeps its children alive, while a child refers to its parent only weakly.
    struct Entry {
        const void* key;
        std::shared_ptr<const IObject> child;
    };

    // Gives null for an unknown key. The pointer stays good until that very entry is erased, since
    // list nodes do not move.
    const Entry* find(const void* key) const {
        const auto found = fByKey.find(key);
        return found == fByKey.end() ? nullptr : &*found->second;
    }
    // The key must not be filed yet: for a duplicate the list would grow while the map kept its
    // old iterator. fileInGroup looks the key up first.
    void append(const void* key, std::shared_ptr<const IObject> child) {
        fEntries.push_back(Entry{key, std::move(child)});
        fByKey.emplace(key, std::prev(fEntries.end()));
    }
    bool erase(const void* key) {
        const auto found = fByKey.find(key);
        if (found == fByKey.end()) return false;
        // The handle leaves the group before it is released, so that a child freed here finds the group
        // in one piece.
        std::shared_ptr<const IObject> released = std::move(found->second->child);
        fEntries.erase(found->second);
        fByKey.erase(found);
        return true;
    }
    bool empty() const { return fEntries.empty(); }
    const std::list<Entry>& entries() const { return fEntries; }

private:
    // It has to be a container whose iterators survive other insertions and erasures, because
    // fByKey stores them.
    std::list<Entry> fEntries;
    std::unordered_map<const void*, std::list<Entry>::iterator> fByKey;
};

// The namesakes of one child name: entry i is the child with index i; the indices are found by the child's
// identity, so a child that dies while listed leaves the table intact.
struct Service_abstract::NameIndex {
    // Weak handles, so that the name tables never keep a child alive.
    std::vector<std::weak_ptr<const IObject>> childByNumericalIndex;
    std::unordered_map<const IObject*, uint64_t> numericalIndexByChild;
};

// A class of its own rather than an alias, so that it can be declared as a nested class and
// defined only here.
class Service_abstract::NameTables : public std::unordered_map<std::string, NameIndex> {};

// Constructor and destructor are defined here, where ChildGroup and NameTables are complete types,
// as destroying the unique_ptr members requires.
Service_abstract::Service_abstract() = default;
Service_abstract::~Service_abstract() = default;

bool Service_abstract::isCoordinator(const IObject* object) {
    return fastCast<const IInternalCoordinator>(object) != nullptr;
}

// Works only once a shared handle owns the service, which is why wrapAndAttach makes the handle
// before it attaches.
std::shared_ptr<const IObject> Service_abstract::self() const { return shared_from_this(); }

// ---------------------------------------------------------------------------------------------------
// Attaching and detaching

bool Service_abstract::attachToParent(std::shared_ptr<const IObject> parentObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isCoordinator(this)) {
            retVal = true;
            QVL_LEAVE
        }
        std::shared_ptr<const IService> parent = fastPointerCast<const IService>(parentObj);
        // Without a parent that is a service there is nothing to attach to. This counts as success
        // and leaves the service outside any tree.
        if (!parent) {
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<const IObject> thisObj = self();
        if (parent->ownsChild(thisObj)) {
            retVal = true;
            QVL_LEAVE
        }
        // hasParent needs both the link and the parent's filing, so a leftover link to a parent
        // that no longer files this service does not block a new attach.
        if (hasParent()) {
            LOG_ERROR("child of different parent");
            QVL_LEAVE
        }
        // The link is set before the parent files the child. The hasParent check in attachChildObj
        // still passes, because the parent does not own the child yet. If the parent refuses, the
        // link stays, but hasParent remains false for the same reason.
        fParentObj = parentObj;
        retVal = parent->attachChildObj(thisObj);
    QVL_BLOCK_END
    return retVal;
}

// Files the child on the parent's side only; the child's own link is set in attachToParent. A
// child filed by a direct call is therefore owned here, yet its hasParent stays false unless its
// link already points to this service.
bool Service_abstract::attachChildObj(std::shared_ptr<const IObject> childObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isCoordinator(childObj.get())) {
            LOG_ERROR("cannot attach coordinator");
            QVL_LEAVE
        }
        const IService* childService = fastCast<const IService>(childObj.get());
        if (!childService) {
            LOG_ERROR("child is not a service");
            QVL_LEAVE
        }
        // Asked before hasParent, so that attaching the same child twice succeeds instead of being
        // reported as a child of a different parent.
        if (ownsChild(childObj)) {
            retVal = true;
            QVL_LEAVE
        }
        if (childService->hasParent()) {
            LOG_ERROR("child of different parent");
            QVL_LEAVE
        }
        // Checked before anything is filed, so a refused placement leaves both groups as they
        // were.
        if (!checkPlacement(childObj, *childService)) QVL_LEAVE
        if (childObj->getGUID()) {
            SANITY_CHECK(attachRegisteredChildObj(childObj));
        } else {
            SANITY_CHECK(attachUnregisteredChildObj(childObj));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

namespace {
// The height of the tree below `service` (0 for a leaf), as soon as it is known to exceed `limit` any value
// above it; `found` is set, and the walk ends, when `sought` is among the descendants.
uint64_t subtreeHeight(const IService& service, const IObject* sought, uint64_t limit, bool& found) {
    uint64_t height = 0;
    for (const std::shared_ptr<const IObject>& child : service.getChildren()) {
        // Compared before the limit is looked at, so a sought direct child is found even when the
        // limit is 0.
        if (child.get() == sought) {
            found = true;
            return height;
        }
        // Stops the descent one level past the limit. With limit 2 and a chain of five services
        // below, the calls run with limits 2, 1 and 0; the last returns 1, the one above 2 and the
        // first 3, which exceeds 2 without the rest being visited. It also keeps `limit - 1` below
        // from wrapping around.
        if (limit == 0) return 1;
        const IService* childService = fastCast<const IService>(child.get());
        if (!childService) continue;
        const uint64_t childHeight = 1 + subtreeHeight(*childService, sought, limit - 1, found);
        if (found) return childHeight;
        if (childHeight > height) height = childHeight;
        if (height > limit) return height;
    }
    return height;
}
} // namespace

bool Service_abstract::checkPlacement(const std::shared_ptr<const IObject>& childObj,
                                      const IService& childService) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const IObject* child = childObj.get();
        if (child == static_cast<const IObject*>(this)) {
            LOG_ERROR("service tree cycle");
            QVL_LEAVE
        }
        // This service's level: the steps up to a service without parent, the child met on the way
        // meaning that this service lies below it.
        uint64_t depth = 0;
        std::shared_ptr<const IObject> ancestorObj;
        // Climbs only over links that hasParent confirms, so a leftover link of a detached service
        // does not count as a level.
        for (const IService* current = this; current->hasParent(); current = fastCast<const IService>(ancestorObj.get())) {
            ancestorObj = current->getParentObj();
            if (ancestorObj.get() == child) {
                LOG_ERROR("service tree cycle");
                QVL_LEAVE
            }
            // Leaving here when the ancestor is not a service keeps `current` from being null in
            // the next round. The depth bound ends the climb in any case.
            if (++depth >= MAX_TREE_DEPTH || !fastCast<const IService>(ancestorObj.get())) break;
        }
        QVL_LEAVE_IF_LEFT
        if (depth >= MAX_TREE_DEPTH) {
            LOG_ERROR("service tree too deep");
            QVL_LEAVE
        }
        // The child's own subtree must fit below; a child filed without parent link that holds this
        // service is found here too.
        const uint64_t limit = MAX_TREE_DEPTH - depth - 1;
        bool found = false;
        const uint64_t height = subtreeHeight(childService, this, limit, found);
        // Asked before the height, because a walk that found this service ended early and its
        // height is only partial.
        if (found) {
            LOG_ERROR("service tree cycle");
            QVL_LEAVE
        }
        if (height > limit) {
            LOG_ERROR("service tree too deep");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The key of a child in one group: its GUID in the registered group, the object itself in the other. The
// coordinator is never filed (Skip); a child whose GUID does not fit the group is refused with `wrongGroupText`.
Service_abstract::GroupStep Service_abstract::groupKeyOf(const std::shared_ptr<const IObject>& childObj, bool registered,
                                                         const char* wrongGroupText, const void*& key) {
    // Starts as a refusal, so leaving the block early refuses the child. `key` is written only
    // together with File.
    GroupStep retVal = GroupStep::Refuse;
    QVL_BLOCK_BEGIN
        if (isCoordinator(childObj.get())) {
            retVal = GroupStep::Skip;
            QVL_LEAVE
        }
        SANITY_CHECK(childObj);
        GUIDClass* childGUID = childObj->getGUID();
        // The child must have a GUID exactly when the registered group is meant; a mismatch in
        // either direction is refused.
        if ((childGUID != nullptr) != registered) {
            LOG_ERROR(wrongGroupText);
            QVL_LEAVE
        }
        key = registered ? static_cast<const void*>(childGUID) : static_cast<const void*>(childObj.get());
        retVal = GroupStep::File;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::fileInGroup(std::unique_ptr<ChildGroup>& group, std::shared_ptr<const IObject> childObj,
                                   bool registered, const char* wrongGroupText) const {
    const void* key = nullptr;
    const GroupStep step = groupKeyOf(childObj, registered, wrongGroupText, key);
    // Skip counts as success: the coordinator is accepted without being filed.
    if (step != GroupStep::File) return step == GroupStep::Skip;
    // A group exists only while it has children. It is made for the first one and dropped with the
    // last, so the other methods read a null group as an empty one.
    if (!group) group = std::make_unique<ChildGroup>();
    if (const ChildGroup::Entry* entry = group->find(key)) {
        // Filing the same object again succeeds and keeps its place in the order. Another object
        // under the same key is refused, which can only concern GUID keys, as the other group uses
        // the object's own address.
        if (entry->child.get() == childObj.get()) return true;
        LOG_ERROR("raw pointer mismatch");
        return false;
    }
    // Only marks the name tables as outdated; they are rebuilt at the next lookup by name.
    fChildIndexLookupTablesDirty = true;
    group->append(key, std::move(childObj));
    return true;
}

bool Service_abstract::takeOutOfGroup(std::unique_ptr<ChildGroup>& group, const std::shared_ptr<const IObject>& childObj,
                                      bool registered, const char* wrongGroupText) const {
    const void* key = nullptr;
    const GroupStep step = groupKeyOf(childObj, registered, wrongGroupText, key);
    if (step != GroupStep::File) return step == GroupStep::Skip;
    const ChildGroup::Entry* entry = group ? group->find(key) : nullptr;
    // A child that is not filed under its present key counts as already taken out, so repeating
    // the call succeeds.
    if (!entry) return true;
    if (entry->child.get() != childObj.get()) {
        LOG_ERROR("raw pointer mismatch");
        return false;
    }
    fChildIndexLookupTablesDirty = true;
    group->erase(key);
    // A child freed by the erase may have taken the group's last use with it.
    if (group && group->empty()) group.reset();
    return true;
}

bool Service_abstract::attachRegisteredChildObj(std::shared_ptr<const IObject> childObj) const {
    return fileInGroup(fRegisteredChildMap, std::move(childObj), true, "not registered");
}

bool Service_abstract::attachUnregisteredChildObj(std::shared_ptr<const IObject> childObj) const {
    return fileInGroup(fUnregisteredChildSet, std::move(childObj), false, "child is registered");
}

bool Service_abstract::detachFromParent() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isCoordinator(this)) {
            retVal = true;
            QVL_LEAVE
        }
        std::shared_ptr<const IService> parent = fastPointerCast<const IService>(fParentObj.lock());
        // Apart from the coordinator, a service whose parent link is empty or expired fails here.
        // With a living parent that no longer files it, the call succeeds below, so detaching
        // twice is accepted while the parent lives.
        SANITY_CHECK(parent);
        if (!hasParent()) {
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<const IObject> thisObj = self();
        SANITY_CHECK(parent->ownsChild(thisObj));
        // fParentObj is not cleared: hasParent turns false because the parent has dropped the
        // entry, while getParentObj still gives the former parent.
        SANITY_CHECK(parent->detachChildObj(thisObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::detachChildObj(std::shared_ptr<const IObject> childObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isCoordinator(childObj.get())) {
            LOG_ERROR("cannot detach coordinator");
            QVL_LEAVE
        }
        const IService* childService = fastCast<const IService>(childObj.get());
        if (!childService) {
            LOG_ERROR("child is not a service");
            QVL_LEAVE
        }
        // Asked before ownership, so a child that is already detached is a success and the error
        // below is left for one that another parent files.
        if (!childService->hasParent()) {
            retVal = true;
            QVL_LEAVE
        }
        if (!ownsChild(childObj)) {
            LOG_ERROR("child of different parent");
            QVL_LEAVE
        }
        // The present GUID decides which group is searched, so a child has to leave its group
        // before it gains a GUID. createGUID keeps to that order.
        if (childObj->getGUID()) {
            SANITY_CHECK(detachRegisteredChildObj(childObj));
        } else {
            SANITY_CHECK(detachUnregisteredChildObj(childObj));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::detachRegisteredChildObj(std::shared_ptr<const IObject> childObj) const {
    return takeOutOfGroup(fRegisteredChildMap, childObj, true, "child is not registered");
}

bool Service_abstract::detachUnregisteredChildObj(std::shared_ptr<const IObject> childObj) const {
    return takeOutOfGroup(fUnregisteredChildSet, childObj, false, "child is registered");
}

// ---------------------------------------------------------------------------------------------------
// Membership

bool Service_abstract::ownsChild(std::shared_ptr<const IObject> childObj) const {
    if (!childObj || (!fRegisteredChildMap && !fUnregisteredChildSet)) return false;
    // Looks in one group only, chosen by the child's present GUID. A child that was filed as
    // unregistered and has gained a GUID since is not found.
    return childObj->getGUID() ? isRegisteredChild(childObj) : isUnregisteredChild(childObj);
}

bool Service_abstract::isRegisteredChild(std::shared_ptr<const IObject> childObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        GUIDClass* childGUID = childObj ? childObj->getGUID() : nullptr;
        SANITY_CHECK(childGUID);
        retVal = fRegisteredChildMap && fRegisteredChildMap->find(childGUID);
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::isUnregisteredChild(std::shared_ptr<const IObject> childObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(childObj);
        SANITY_CHECK(! childObj->getGUID());
        retVal = fUnregisteredChildSet && fUnregisteredChildSet->find(childObj.get());
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::hasParent() const {
    if (isCoordinator(this)) return false;
    std::shared_ptr<const IService> parent = fastPointerCast<const IService>(fParentObj.lock());
    // Both sides must agree: the weak link has to reach a living service, and that service has to
    // file this one. Either alone gives false.
    return parent && parent->ownsChild(self());
}

// The link alone, without asking the parent. After a detach it can still give the former parent;
// hasParent tells whether the membership holds.
std::shared_ptr<const IObject> Service_abstract::getParentObj() const { return fParentObj.lock(); }

// Registered children come first, then unregistered ones, each in attach order. The result is a
// copy with shared handles, so the caller may attach or detach while walking it.
std::vector<std::shared_ptr<const IObject>> Service_abstract::getChildren() const {
    std::vector<std::shared_ptr<const IObject>> children;
    for (const std::unique_ptr<ChildGroup>* group : {&fRegisteredChildMap, &fUnregisteredChildSet}) {
        if (!*group) continue;
        for (const ChildGroup::Entry& entry : (*group)->entries()) children.push_back(entry.child);
    }
    return children;
}

// Idle here means that no child service is busy, asked down the tree until the first busy one.
// Without children the answer is true.
bool Service_abstract::isIdle() const {
    for (const std::unique_ptr<ChildGroup>* group : {&fRegisteredChildMap, &fUnregisteredChildSet}) {
        if (!*group) continue;
        for (const ChildGroup::Entry& entry : (*group)->entries()) {
            const IService* childService = fastCast<const IService>(entry.child.get());
            if (childService && !childService->isIdle()) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Name tables

bool Service_abstract::deleteChildIndexLookupTables() const {
    // Leaves the dirty flag as it is; refreshChildIndexLookupTables builds new tables only when
    // that flag is set.
    fChildIndexLookupTables.reset();
    return true;
}

bool Service_abstract::refreshChildIndexLookupTables() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!fChildIndexLookupTablesDirty) {
            retVal = true;
            QVL_LEAVE
        }
        deleteChildIndexLookupTables();
        // Cleared before the rebuild, so a rebuild that fails is not repeated at each lookup but
        // waits until the flag is set again, as attaching or detaching a child does.
        fChildIndexLookupTablesDirty = false;
        bool allOK = true;
        if (fRegisteredChildMap) {
            // Registered children are numbered before unregistered ones. If an unregistered "a"
            // was attached first and a registered "a" second, the registered one gets index 0 and
            // the other 1. Giving a child a GUID can thus renumber its namesakes.
            for (const ChildGroup::Entry& entry : fRegisteredChildMap->entries()) {
                if (!refreshChildIndexInNameMap(entry.child)) allOK = false;
            }
        }
        if (allOK && fUnregisteredChildSet) {
            for (const ChildGroup::Entry& entry : fUnregisteredChildSet->entries()) {
                if (!refreshChildIndexInNameMap(entry.child)) allOK = false;
            }
        }
        SANITY_CHECK(allOK);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::refreshChildIndexInNameMap(std::shared_ptr<const IObject> childObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(this->ownsChild(childObj));
        ASSIGN_CONST_TYPED_FAST(IService, childService, childObj);
        const std::string& childName = childService->getName();
        SANITY_CHECK(! childName.empty());
        if (!fChildIndexLookupTables) fChildIndexLookupTables = std::make_unique<NameTables>();
        NameIndex& nameIndex = (*fChildIndexLookupTables)[childName];
        std::unordered_map<const IObject*, uint64_t>* numericalIndexByChild = &nameIndex.numericalIndexByChild;
        SANITY_CHECK(numericalIndexByChild->find(childObj.get()) == numericalIndexByChild->end());
        // The size before the append is the new index: 0 for the first namesake, 1 for the second.
        // Both containers must be extended together, or entry i would no longer be the child with
        // index i.
        const uint64_t index = nameIndex.childByNumericalIndex.size();
        numericalIndexByChild->emplace(childObj.get(), index);
        nameIndex.childByNumericalIndex.emplace_back(childObj);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<const IObject> Service_abstract::getChildByNameIndex(const std::string& name, uint64_t index) const {
    if (!fRegisteredChildMap && !fUnregisteredChildSet) return {};
    // The result is not looked at: after a failed refresh the lookup goes on with the entries that
    // were made.
    refreshChildIndexLookupTables();
    if (!fChildIndexLookupTables) return {};
    const auto found = fChildIndexLookupTables->find(name);
    if (found == fChildIndexLookupTables->end() || index >= found->second.childByNumericalIndex.size()) return {};
    return found->second.childByNumericalIndex[index].lock();
}

uint64_t Service_abstract::getChildCountByName(const std::string& name) const {
    if (!fRegisteredChildMap && !fUnregisteredChildSet) return 0;
    refreshChildIndexLookupTables();
    if (!fChildIndexLookupTables) return 0;
    const auto found = fChildIndexLookupTables->find(name);
    return found == fChildIndexLookupTables->end() ? 0 : found->second.childByNumericalIndex.size();
}

uint64_t Service_abstract::getChildIndexInNameMap(std::shared_ptr<const IObject> childObj) const {
    uint64_t retVal = NO_INDEX;
    QVL_BLOCK_BEGIN
        if (!ownsChild(childObj)) QVL_LEAVE
        refreshChildIndexLookupTables();
        if (!fChildIndexLookupTables) QVL_LEAVE
        ASSIGN_CONST_TYPED_FAST(IService, childService, childObj);
        const std::string& childName = childService->getName();
        SANITY_CHECK(! childName.empty());
        const auto found = fChildIndexLookupTables->find(childName);
        if (found == fChildIndexLookupTables->end()) QVL_LEAVE
        const auto indexFound = found->second.numericalIndexByChild.find(childObj.get());
        if (indexFound != found->second.numericalIndexByChild.end()) retVal = indexFound->second;
    QVL_BLOCK_END
    return retVal;
}

uint64_t Service_abstract::getIndexInNameMap() const {
    uint64_t retVal = NO_INDEX;
    QVL_BLOCK_BEGIN
        if (isCoordinator(this)) QVL_LEAVE
        std::shared_ptr<const IService> parent = fastPointerCast<const IService>(fParentObj.lock());
        if (!parent) {
            LOG_ERROR("no parent");
            QVL_LEAVE
        }
        // The parent checks ownership itself, so a service that only has a leftover link to it
        // gets NO_INDEX.
        retVal = parent->getChildIndexInNameMap(self());
    QVL_BLOCK_END
    return retVal;
}

// ---------------------------------------------------------------------------------------------------
// Registration, deregistration and the deleter

GUIDClass* Service_abstract::createGUID() const {
    GUIDClass* retVal = nullptr;
    QVL_BLOCK_BEGIN
        if (GUIDClass* guid = getGUID()) {
            retVal = guid;
            QVL_LEAVE
        }
        // Keeps the parent alive until the service is attached again, as fParentObj is only a weak
        // link.
        std::shared_ptr<const IObject> parent;
        if (!isCoordinator(this)) {
            parent = fParentObj.lock();
            if (!parent) {
                LOG_ERROR("no parent");
                QVL_LEAVE
            }
        }
        // Has to come before the GUID is made: the service is filed under its own address, and
        // with a GUID it would be looked for in the other group. From here until it is attached
        // again the parent holds no handle, so the caller must hold one.
        if (!detachFromParent()) {
            LOG_ERROR("cannot detach");
            QVL_LEAVE
        }
        GUIDClass* guid = Object::createGUID();
        if (!guid) {
            LOG_ERROR("no guid");
            QVL_LEAVE
        }
        // Back under the same parent, now among the registered children.
        if (parent && !attachToParent(parent)) LOG_ERROR("cannot attach");
        // A failed return to the parent is only logged. The GUID exists by then and is given back,
        // with the service left outside the parent's groups.
        retVal = guid;
    QVL_BLOCK_END
    return retVal;
}

bool Service_abstract::detachGroup(std::unique_ptr<ChildGroup>& group, bool registered,
                                   const char* failureText) const {
    bool allOK = true;
    if (!group) return allOK;
    // The walk goes over a copy, and every entry is erased here under the key it was filed by: a child
    // whose GUID changed since it was filed is not found by its detach, and must not keep the walk going.
    std::vector<ChildGroup::Entry> entries(group->entries().begin(), group->entries().end());
    // The copied handles keep each child alive until the method returns, so none that was taken
    // out is freed in the middle of the walk.
    for (const ChildGroup::Entry& entry : entries) {
        const bool detached =
            registered ? detachRegisteredChildObj(entry.child) : detachUnregisteredChildObj(entry.child);
        // Suppose a child was filed under GUID A and now has GUID B. The detach above finds
        // nothing under B and reports success, and this erase removes the entry under A. The group
        // is tested each time because the detach drops it with its last child.
        if (group && group->erase(entry.key)) fChildIndexLookupTablesDirty = true;
        if (group && group->empty()) group.reset();
        if (!detached) {
            LOG_ERROR(failureText);
            allOK = false;
            // The failed child has been erased already; those after it stay filed.
            break;
        }
    }
    return allOK;
}

bool Service_abstract::deregisterObject() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(detachFromParent());
        deleteChildIndexLookupTables();
        bool allOK = detachGroup(fRegisteredChildMap, true, "failed detachRegisteredChildObj");
        if (allOK) allOK = detachGroup(fUnregisteredChildSet, false, "failed detachUnregisteredChildObj");
        SANITY_CHECK(allOK);
        // Comes last, because detaching from the parent and detaching the children both rely on
        // the GUIDs under which they were filed.
        SANITY_CHECK(Object::deregisterObject());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void Service_abstract::deleter(Service_abstract* service) {
    if (service != nullptr) {
        // Moved out of the fields first: a child freed here finds its former parent's tables already gone.
        std::unique_ptr<ChildGroup> registered = std::move(service->fRegisteredChildMap);
        // Released here rather than at the end of the scope, so that the registered children go
        // before the unregistered ones and before the service itself. The weak links to this
        // service have expired by now, so a child freed here finds no parent through fParentObj.
        registered.reset();
        std::unique_ptr<ChildGroup> unregistered = std::move(service->fUnregisteredChildSet);
        unregistered.reset();
        service->fChildIndexLookupTables.reset();
        service->clearEventHandlers();
    }
    Object::deleter(service);
}

std::shared_ptr<IObject> Service_abstract::wrapAndAttach(Service_abstract* service,
                                                         const std::shared_ptr<const IObject>& parentObj,
                                                         const char* attachCheckText) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IObject> serviceObj(service, &Service_abstract::deleter, HandleAllocator());
        Object::registerObjectID(serviceObj);
        // On failure the local handle is the last owner, so the service ends in the deleter and
        // the caller gets an empty handle. A parentObj that is not a service is no failure:
        // attachToParent accepts it, and the service is returned unattached.
        if (!service->attachToParent(parentObj)) QVL_CHECK_FAIL(logError, attachCheckText)
        retVal = std::move(serviceObj);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Service_abstract::singletonFactory(std::shared_ptr<IObject>& instance,
                                                            Service_abstract* (*make)(), const char* attachCheckText) {
    QVL_BLOCK_BEGIN
        if (instance) QVL_LEAVE
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        // A coordinator made by this very call has made its built-in services, this one among them.
        if (instance) QVL_LEAVE
        instance = wrapAndAttach(make(), internalCoordinator, attachCheckText);
    QVL_BLOCK_END
    return instance;
}

} // namespace Qvl
