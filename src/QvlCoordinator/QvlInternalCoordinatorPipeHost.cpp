// The coordinator as host of the named pipes: its name in their log lines, its event loop kept awake while
// messages move, its pause between connection attempts, its limits on what the own pipe holds, and the writers
// of the connections the own pipe takes.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlUtils/QvlPipeHost.h"

namespace Qvl {

namespace {
class CoordinatorPipeHost : public PipeHost {
public:
    std::string getCoordinatorName() const override { return InternalCoordinator::getCoordinatorName(); }
    void reportMessagingActivityInEventLoop() override {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->reportMessagingActivityInEventLoop();
        }
    }
    int64_t getSleepWaitForPipeMicroseconds() const override {
        return InternalCoordinator::getSleepWaitForPipeMicroseconds();
    }
    int64_t getStallTimeoutMicroseconds() const override { return InternalCoordinator::getPipeStallTimeoutMicroseconds(); }
    uint64_t getHeldBytesCap() const override {
        return static_cast<uint64_t>(InternalCoordinator::getPipeHeldBytesCap());
    }
    void connectionTaken(uint32_t peerProcessId, uint64_t connectionId) override {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->connectionTaken(peerProcessId, connectionId);
        }
    }
};
} // namespace

void InternalCoordinator::installPipeHost() { PipeHost::install(std::make_shared<CoordinatorPipeHost>()); }

} // namespace Qvl
