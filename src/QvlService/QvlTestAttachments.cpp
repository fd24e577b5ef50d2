// Attachments of a self-test that are let go on every way out of a sub-test.
#include "QvlService/QvlTestAttachments.h"

#include "QvlEvent/QvlIEventListener.h"
#include "QvlEvent/QvlIEventSource.h"
#include "QvlService/QvlIService.h"

namespace Qvl {

AttachedHandler::~AttachedHandler() {
    if (fSource) detach();
}

bool AttachedHandler::attach(const std::shared_ptr<IObject>& sourceObj, const std::string& eventName,
                             const std::string& eventHandlerName, const std::shared_ptr<IEventListener>& listener) {
    // The earlier handler goes first and its detach result is ignored, so when a later check here
    // fails the object holds no handler at all.
    if (fSource) detach();
    std::shared_ptr<IEventSource> source = std::dynamic_pointer_cast<IEventSource>(sourceObj);
    if (!source || !listener) return false;
    if (!source->attachDetachEventHandler(AttachDetach::ATTACH, eventName, eventHandlerName, listener)) return false;
    // Kept only once the source has accepted the handler: a non-null source is what tells the
    // destructor and detach() that there is something to undo.
    fSource = std::move(source);
    fEventName = eventName;
    fEventHandlerName = eventHandlerName;
    return true;
}

bool AttachedHandler::detach() {
    if (!fSource) return false;
    // Emptied before the call, so a refused detach is not tried again by the destructor; the local
    // handle keeps the source alive meanwhile.
    const std::shared_ptr<IEventSource> source = std::move(fSource);
    fSource.reset();
    return source->attachDetachEventHandler(AttachDetach::DETACH, fEventName, fEventHandlerName);
}

AttachedService::~AttachedService() {
    if (fService && fService->hasParent()) fService->detachFromParent();
}

void AttachedService::reset(std::shared_ptr<IService> service) {
    // Passing the service already held detaches it too, then keeps it.
    if (fService && fService->hasParent()) fService->detachFromParent();
    fService = std::move(service);
}

bool AttachedService::detach() {
    if (!fService) return false;
    const std::shared_ptr<IService> service = std::move(fService);
    fService.reset();
    return service->detachFromParent();
}

} // namespace Qvl
