// The interface of services: the nodes of the tree that addresses name by (name, index) pairs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlEvent/QvlIEventSource.h"
#include "QvlService/QvlIAddressable.h"
#include "QvlService/QvlIReceiver.h"

namespace Qvl {

class Task;

// A service is found from the coordinator at the root by the names of the services on the way and, for
// each, its index among the children of its parent that carry the same name (from 0).
class IService : public virtual IObject,
                 public virtual IAddressable,
                 public virtual IReceiver,
                 public virtual IEventSource {
public:
    ~IService() override = default;
    // The instance's name, used in index paths.
    virtual const std::string& getName() const = 0;
    // The id of the service's class: "net.quorvalen.service." and its kind.
    virtual const std::string& getServiceName() const = 0;
    virtual bool isIdle() const = 0;
    virtual bool hasParent() const = 0;
    virtual std::shared_ptr<const IObject> getParentObj() const = 0;
    virtual bool detachFromParent() const = 0;
    virtual bool attachToParent(std::shared_ptr<const IObject> parentObj) const = 0;
    virtual uint64_t getIndexInNameMap() const = 0;
    virtual bool attachChildObj(std::shared_ptr<const IObject> childObj) const = 0;
    virtual bool detachChildObj(std::shared_ptr<const IObject> childObj) const = 0;
    virtual uint64_t getChildIndexInNameMap(std::shared_ptr<const IObject> childObj) const = 0;
    virtual bool ownsChild(std::shared_ptr<const IObject> childObj) const = 0;
    // The child of that name with that index among its namesakes; empty when there is none.
    virtual std::shared_ptr<const IObject> getChildByNameIndex(const std::string& name, uint64_t index) const = 0;
    virtual std::vector<std::shared_ptr<const IObject>> getChildren() const = 0;
    virtual void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) = 0;
};

} // namespace Qvl
