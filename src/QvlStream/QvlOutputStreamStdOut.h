// The standard-output stream: script results, prompts, echo and the output built-ins go to descriptor 1.
#pragma once
#include <memory>

#include "QvlStream/QvlOutputStreamStandard.h"

namespace Qvl {

// One per process, made by the first factory call; cut into pieces when standard output is a terminal.
class OutputStreamStdOut : public OutputStreamStandard {
public:
    // The process-wide standard-output stream, made on the first call.
    static std::shared_ptr<OutputStream> factory();
    static void releaseProcessStream();

    OutputStreamStdOut();
    ~OutputStreamStdOut() override;
};

} // namespace Qvl
