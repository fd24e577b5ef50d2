// The readers whose output this coordinator holds back because the main coordinator asked it to, with the tasks
// that wait for each of them.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "QvlTask/QvlTaskWaitList.h"

namespace Qvl {

class Task;

// The main coordinator relays every other coordinator's output to its reader and holds what the reader has not
// read yet. When it holds too much for one reader it tells each coordinator whose output comes for that reader to
// hold it back ("holdOutput"), and lets them go on once the reader has read enough ("releaseOutput"). A served
// script whose text goes to a held reader waits before it sends more; the scripts serving other readers go on.
// The holds go with the main coordinator that asked for them: when it ends they are all let go.
class OutputHolds {
public:
    void hold(const std::string& reader);
    // The reader is let go: its waiting tasks are woken.
    void release(const std::string& reader);
    void releaseAll();
    // True when the reader is held: the task waits and is woken once it is let go.
    bool waitIfHeld(const std::string& reader, const std::shared_ptr<Task>& task);

private:
    // Few readers are held at a time, each with the few scripts that serve it.
    std::map<std::string, TaskWaitList> fHeld;
};

} // namespace Qvl
