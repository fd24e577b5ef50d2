// The output stream interface: the resumable write shared by every output stream.
#include "QvlStream/QvlOutputStream.h"

#include "QvlTask/QvlYielding.h"

namespace Qvl {

OutputStream::~OutputStream() = default;

void OutputStream::write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text) {
    enum Step : uint32_t { DONE = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (write(text)) {
            flush();
            success = true;
        }
        QVL_NEXT(frame, DONE);
    case DONE:
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
