// The readers whose output this coordinator holds back, and the waking of the tasks that wait for them.
#include "QvlCoordinator/QvlOutputHolds.h"

namespace Qvl {

void OutputHolds::hold(const std::string& reader) { fHeld.try_emplace(reader); }

void OutputHolds::release(const std::string& reader) {
    const auto found = fHeld.find(reader);
    if (found == fHeld.end()) return;
    TaskWaitList waiting = std::move(found->second);
    fHeld.erase(found);
    waiting.wakeAll();
}

void OutputHolds::releaseAll() {
    std::map<std::string, TaskWaitList> held;
    held.swap(fHeld);
    for (auto& entry : held) entry.second.wakeAll();
}

bool OutputHolds::waitIfHeld(const std::string& reader, const std::shared_ptr<Task>& task) {
    if (fHeld.empty()) return false;
    const auto found = fHeld.find(reader);
    if (found == fHeld.end()) return false;
    found->second.add(task);
    return true;
}

} // namespace Qvl
