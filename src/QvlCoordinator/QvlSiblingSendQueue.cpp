// The messages a coordinator holds for one sibling, counted against the bound on what is held for one reader.
#include "QvlCoordinator/QvlSiblingSendQueue.h"

#include <algorithm>

#include "QvlMessage/QvlIMessage.h"
#include "QvlObject/QvlFastCast.h"

namespace Qvl {

// Keeps a first-in, first-out queue together with a running byte total. Adding a message raises
// the total by what heldBytesOf gives, and removing it computes the same figure again, so a
// payload must keep its length while queued. A null entry takes a place but counts nothing.
uint64_t SiblingSendQueue::heldBytesOf(const IObject& messageObj) {
    const IMessage* message = fastCast<const IMessage>(&messageObj);
    // A 100-byte payload counts 1024 + 100 = 1124; an object that is not an IMessage counts 1024.
    return MESSAGE_BYTES + (message ? message->getPayloadStr().size() : 0);
}

void SiblingSendQueue::pushBack(std::shared_ptr<const IObject> messageObj) {
    if (messageObj) fHeldBytes += heldBytesOf(*messageObj);
    fMessages.push_back(std::move(messageObj));
}

void SiblingSendQueue::popFront() {
    if (fMessages.empty()) return;
    if (fMessages.front()) fHeldBytes -= heldBytesOf(*fMessages.front());
    fMessages.pop_front();
}

std::deque<std::shared_ptr<const IObject>>::const_iterator SiblingSendQueue::find(const IObject* messageObj) const {
    // Matches by address, not content, and stops at the first hit, so erase removes one entry of a
    // message queued twice.
    return std::find_if(fMessages.begin(), fMessages.end(),
                        [messageObj](const std::shared_ptr<const IObject>& queued) { return queued.get() == messageObj; });
}

bool SiblingSendQueue::erase(const IObject* messageObj) {
    const auto found = find(messageObj);
    if (found == fMessages.end()) return false;
    if (*found) fHeldBytes -= heldBytesOf(**found);
    fMessages.erase(found);
    return true;
}

bool SiblingSendQueue::contains(const IObject* messageObj) const { return find(messageObj) != fMessages.end(); }

std::deque<std::shared_ptr<const IObject>> SiblingSendQueue::takeAll() {
    std::deque<std::shared_ptr<const IObject>> taken;
    taken.swap(fMessages);
    fHeldBytes = 0;
    return taken;
}

} // namespace Qvl
