// The base of every service and of the coordinators: the service tree (the parent, the children filed by
// GUID or not, the tables that number namesakes), the delivery of a message as the "messageReceived" event,
// and the time slice that fires queued events and runs the children's slices.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlEvent/QvlEventSource.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlITimeConsumer.h"

namespace Qvl {

class IAddress;
class IMessage;
class IInternalCoordinator;

// The tree. The coordinator (the object that is the process's IInternalCoordinator) is the root: it is never
// attached or detached, and its own parent operations do nothing. A parent holds its children by shared
// handle, a child its parent weakly. Children with a GUID are "registered" and filed by GUID, the others are
// kept by identity; giving a service a GUID (createGUID, getAddressObj) re-files it under its parent.
//
// Numbering. A child is found by its name and its index among the children of its parent that carry the
// same name. The indices count from 0 in attach order, registered children first, then unregistered ones;
// a child that gets a GUID goes to the end of the registered group. Every attach or detach marks the name
// tables stale; the first lookup after a change rebuilds them for all names at once, so a lookup is one
// hash search by name and one list index however many namesakes there are.
//
// Shape. A service may not be attached under itself or under one of its descendants ("service tree
// cycle": a ring of owning handles would never be freed and its slice would recurse without end), nor where
// the tree would grow deeper than MAX_TREE_DEPTH levels below the root ("service tree too deep": releasing
// and slicing a tree recurse once per level).
//
// The attach, detach, lookup and registration operations are const operations of the service: what they
// change is the tree's bookkeeping, kept in mutable fields.
class Service_abstract : public virtual IService, public virtual ITimeConsumer, public virtual EventSource {
public:
    // The index operations' answer when there is no index.
    static constexpr uint64_t NO_INDEX = UINT64_MAX;
    // The deepest level a service may sit at below the root (the root's children are level 1).
    static constexpr uint64_t MAX_TREE_DEPTH = 1000;

    ~Service_abstract() override;

    // The common end of the deleters of every service and coordinator class: releases the children, the
    // name tables and the event handlers, then ends in Object::deleter.
    static void deleter(Service_abstract* service);

    // --- IObject ---
    // The GUID, made and registered on the first call; the service moves to the registered group of its
    // parent. Null, with "no parent", for a service that has none and is not the coordinator.
    GUIDClass* createGUID() const override;
    // Detaches from the parent and lets go of every child, then deregisters GUID and ID.
    bool deregisterObject() override;

    // --- IAddressable: this coordinator's resolved address of the service (it gets a GUID now); empty for a
    // service that cannot get one ---
    std::shared_ptr<IObject> getAddressObj() const override;
    // --- IReceiver: fires "messageReceived" with the message as payload, at once ---
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;

    // --- IService (the names are the subclasses') ---
    // True when every child service is idle; the service's own event queue does not count.
    bool isIdle() const override;
    bool hasParent() const override;
    std::shared_ptr<const IObject> getParentObj() const override;
    bool detachFromParent() const override;
    bool attachToParent(std::shared_ptr<const IObject> parentObj) const override;
    uint64_t getIndexInNameMap() const override;
    bool attachChildObj(std::shared_ptr<const IObject> childObj) const override;
    bool detachChildObj(std::shared_ptr<const IObject> childObj) const override;
    uint64_t getChildIndexInNameMap(std::shared_ptr<const IObject> childObj) const override;
    bool ownsChild(std::shared_ptr<const IObject> childObj) const override;
    std::shared_ptr<const IObject> getChildByNameIndex(const std::string& name, uint64_t index) const override;
    // Registered children, then unregistered ones, each group in attach order.
    std::vector<std::shared_ptr<const IObject>> getChildren() const override;
    // Fires the queued events that are due (the others wait for a later slice), then runs the slices of the
    // children present when the slice started, last child first. Resumable at every step.
    void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) override;

    // --- the tree's own operations ---
    virtual bool deleteChildIndexLookupTables() const;
    // Rebuilds the name tables when a child was attached or detached since the last rebuild.
    virtual bool refreshChildIndexLookupTables() const;
    // Gives the child the next index under its name.
    virtual bool refreshChildIndexInNameMap(std::shared_ptr<const IObject> childObj) const;
    virtual bool attachRegisteredChildObj(std::shared_ptr<const IObject> childObj) const;
    virtual bool attachUnregisteredChildObj(std::shared_ptr<const IObject> childObj) const;
    virtual bool detachRegisteredChildObj(std::shared_ptr<const IObject> childObj) const;
    virtual bool detachUnregisteredChildObj(std::shared_ptr<const IObject> childObj) const;
    virtual uint64_t getChildCountByName(const std::string& name) const;
    virtual bool isRegisteredChild(std::shared_ptr<const IObject> childObj) const;
    virtual bool isUnregisteredChild(std::shared_ptr<const IObject> childObj) const;
    // Keeps the event for the next slice, which fires it once its delay has passed.
    virtual bool queueEvent(std::shared_ptr<IObject> eventObj);

protected:
    Service_abstract();

    // What the built-in services' receiveMessage works with.
    struct ReceivedMessage {
        std::shared_ptr<IInternalCoordinator> internalCoordinator;
        std::shared_ptr<const IMessage> message;
        std::shared_ptr<const IAddress> senderAddress;
    };
    // The first steps of every built-in service's receiveMessage: the base delivery ("messageReceived"),
    // then the coordinator, the message and its sender address must be there. False after the failed
    // check's line.
    bool receiveMessagePrologue(const std::shared_ptr<const IObject>& messageObj, ReceivedMessage& received);
    // Receives the message and queues an answer with its payload, unparsed, to its sender; the answer comes
    // from this service with the opcode given. `opCodeName` spells that opcode in the failure line.
    bool answerWithPayload(const std::shared_ptr<const IObject>& messageObj, OpCode answerOpCode,
                           const char* opCodeName);

    // The three steps of a service factory: the handle with the common deleter, the object ID and the
    // attach under the parent. Empty, and the service freed, when the attach fails (`attachCheckText`
    // names the failed call).
    static std::shared_ptr<IObject> wrapAndAttach(Service_abstract* service,
                                                  const std::shared_ptr<const IObject>& parentObj,
                                                  const char* attachCheckText);
    // The process-wide instance of a service class: the one kept in `instance`, else a new one from `make`
    // attached under the coordinator and kept. Empty, and nothing kept, without a coordinator or when the
    // attach fails.
    static std::shared_ptr<IObject> singletonFactory(std::shared_ptr<IObject>& instance, Service_abstract* (*make)(),
                                                     const char* attachCheckText);

private:
    class ChildGroup;
    struct NameIndex;
    class NameTables;

    // True for the process's coordinator, the root.
    static bool isCoordinator(const IObject* object);
    // This service as a handle to a constant object.
    std::shared_ptr<const IObject> self() const;
    // Refuses a child whose filing would make a ring or a tree deeper than MAX_TREE_DEPTH.
    bool checkPlacement(const std::shared_ptr<const IObject>& childObj, const IService& childService) const;
    // Detaches every child of one group; each entry is erased by the walk itself.
    bool detachGroup(std::unique_ptr<ChildGroup>& group, bool registered, const char* failureText) const;
    // Filing a child in one group and taking it out: the coordinator is never filed, a child whose GUID does
    // not fit the group is refused with `wrongGroupText`, and a key filed for another object with
    // "raw pointer mismatch".
    enum class GroupStep { Skip, Refuse, File };
    static GroupStep groupKeyOf(const std::shared_ptr<const IObject>& childObj, bool registered,
                                const char* wrongGroupText, const void*& key);
    bool fileInGroup(std::unique_ptr<ChildGroup>& group, std::shared_ptr<const IObject> childObj, bool registered,
                     const char* wrongGroupText) const;
    bool takeOutOfGroup(std::unique_ptr<ChildGroup>& group, const std::shared_ptr<const IObject>& childObj,
                        bool registered, const char* wrongGroupText) const;

    // Events waiting to be fired by the next slice.
    std::vector<std::shared_ptr<IObject>> fEventQueue;
    // The children taken at the start of the current slice, and how many of them are still to be run.
    std::vector<std::weak_ptr<const IObject>> fTimesliceChildren;
    uint64_t fTimesliceChildIndex = 0;
    // The events the current slice took from the queue.
    std::vector<std::shared_ptr<IObject>> fEventsToFire;
    // Set by every attach or detach of a child, cleared when the name tables are rebuilt.
    mutable bool fChildIndexLookupTablesDirty = false;
    // Children with a GUID, filed by their GUID; null while there is none.
    mutable std::unique_ptr<ChildGroup> fRegisteredChildMap;
    // Children without a GUID, filed by identity; null while there is none.
    mutable std::unique_ptr<ChildGroup> fUnregisteredChildSet;
    mutable std::weak_ptr<const IObject> fParentObj;
    // Per child name, the children by index and the indices by child; null until first needed.
    mutable std::unique_ptr<NameTables> fChildIndexLookupTables;
};

} // namespace Qvl
