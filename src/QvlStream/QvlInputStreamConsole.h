// The console input stream: the keyboard of the terminal on descriptor 0, polled without ever blocking, and
// the terminal's raw mode for as long as the stream exists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QvlStream/QvlInputStreamStandard.h"

namespace Qvl {

// One per process, made by the first factory call. Made over a terminal, it puts the terminal in raw mode
// (keys arrive one at a time, unechoed, Enter as 13, no signal keys) until it is destroyed or the process
// ends; an interactive start at a terminal also prints the banner. Over a pipe or a file it reads the same
// way, without raw mode. A peek with no byte at hand looks whether input is waiting and reads what is there,
// up to a block, which is then handed out one byte at a time; with nothing waiting it answers NO_DATA_YET.
// What it hands out is decoded as keys typed at the console (InputDecoding): Enter, a CR, is a line feed.
// The end of the input (the other end closed, the terminal gone) ends the stream.
class InputStreamConsole : public InputStreamStandard {
public:
    // The process-wide console stream, made on the first call.
    static std::shared_ptr<InputStream> factory();
    // Lets go of the process-wide stream; its destructor restores the terminal once nothing else holds it.
    static void releaseProcessStream();

    InputStreamConsole();
    ~InputStreamConsole() override;

    // Its "no data yet" arms the process's wait for descriptor 0 (readBlock).
    bool isWatchedForInput() const override { return true; }

    // The echo mode: a prompted stream over this one echoes typed characters when it is 1 or 3.
    virtual int32_t getEchoMode() const { return fEchoMode; }
    virtual bool setEchoMode(int32_t mode) {
        fEchoMode = mode;
        return true;
    }

protected:
    long readBlock(char* buffer, size_t capacity) override;

private:
    static constexpr size_t BLOCK_BYTES = 4096;

    int32_t fEchoMode = -1;
    // The terminal was put in raw mode by this stream.
    bool fRawMode = false;
};

} // namespace Qvl
