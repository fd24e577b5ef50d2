// The standard-error stream: what scripts write with stdErr goes to descriptor 2.
#pragma once
#include <memory>

#include "QvlStream/QvlOutputStreamStandard.h"

namespace Qvl {

// One per process, made by the first factory call; cut into pieces when standard error is a terminal.
class OutputStreamStdErr : public OutputStreamStandard {
public:
    // The process-wide standard-error stream, made on the first call.
    static std::shared_ptr<OutputStream> factory();
    static void releaseProcessStream();

    OutputStreamStdErr();
    ~OutputStreamStdErr() override;
};

} // namespace Qvl
