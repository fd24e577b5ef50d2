// The standard-input stream: descriptor 0 read with blocking reads, for the run mode that takes its script
// from standard input.
#pragma once
#include <cstddef>
#include <memory>

#include "QvlStream/QvlInputStreamStandard.h"

namespace Qvl {

// One per process, made by the first factory call. A peek with no byte at hand waits (and with it the whole
// process) until input arrives or the input ends, reading a block at a time; it never answers NO_DATA_YET. While
// it waits, what standard output and error hold for a slow reader goes out as that reader reads.
class InputStreamStdIn : public InputStreamStandard {
public:
    // The process-wide standard-input stream, made on the first call.
    static std::shared_ptr<InputStream> factory();
    static void releaseProcessStream();

    InputStreamStdIn() : InputStreamStandard(BLOCK_BYTES) {}
    ~InputStreamStdIn() override;

protected:
    long readBlock(char* buffer, size_t capacity) override;

private:
    static constexpr size_t BLOCK_BYTES = 65536;
};

} // namespace Qvl
