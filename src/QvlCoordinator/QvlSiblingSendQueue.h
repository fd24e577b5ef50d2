// The messages a coordinator holds for one sibling until they are written to its pipe, and what they count
// against the bound on what is held for one reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace Qvl {

class IObject;

// First in, first out. Each message counts its payload's length and a share for the message itself (its object, its
// two addresses, their entries in the object registry and what the allocator adds): a relayed message of a short
// line took about 0.9 KiB of a coordinator's memory, as measured on the main coordinator holding 130,000 of them for
// a stopped reader, so that many short messages count about as much memory as they take.
class SiblingSendQueue {
public:
    static constexpr uint64_t MESSAGE_BYTES = 1024;
    // What a message counts.
    static uint64_t heldBytesOf(const IObject& messageObj);

    bool empty() const { return fMessages.empty(); }
    size_t size() const { return fMessages.size(); }
    const std::shared_ptr<const IObject>& front() const { return fMessages.front(); }
    // The bytes the queued messages count, together.
    uint64_t heldBytes() const { return fHeldBytes; }

    void pushBack(std::shared_ptr<const IObject> messageObj);
    void popFront();
    // Takes the message out; false when it is not queued.
    bool erase(const IObject* messageObj);
    // Whether the message is queued, and whether it is the first.
    bool contains(const IObject* messageObj) const;
    bool isFront(const IObject* messageObj) const { return !fMessages.empty() && fMessages.front().get() == messageObj; }
    // Empties the queue, handing over what it held in order.
    std::deque<std::shared_ptr<const IObject>> takeAll();

private:
    // The queued message, or the end.
    std::deque<std::shared_ptr<const IObject>>::const_iterator find(const IObject* messageObj) const;

    std::deque<std::shared_ptr<const IObject>> fMessages;
    uint64_t fHeldBytes = 0;
};

} // namespace Qvl
