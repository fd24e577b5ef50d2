// The common part of the two streams over descriptor 0, the console stream and the standard-input stream:
// the peek that stops at the coordinator's termination, stepping, and a block of bytes read ahead.
#pragma once
#include <cstdint>
#include <string>

#include "QvlStream/QvlInputStream.h"
#include "QvlUtils/QvlInputDecoding.h"

namespace Qvl {

// A peek answers, in this order: END_OF_INPUT once the stream has ended; NO_DATA_YET (with an error line)
// when there is no coordinator object to be had (it is made on demand, so only while it is going away);
// END_OF_INPUT (ending the stream) once the coordinator is terminating, even when a byte had been peeked; the
// byte peeked before; else the next byte of the block, which readBlock refills when it is used up. The bytes
// read are decoded as every road of script input is (InputDecoding): the byte-order mark dropped, CR LF as
// LF, and at the console a CR (Enter) as LF. Only the current position can be reached again: descriptor 0 cannot go
// back.
class InputStreamStandard : public virtual InputStream {
public:
    ~InputStreamStandard() override;

    bool advance() override;
    // Forgets the byte peeked.
    bool flush() override;
    int getChar() override;
    uint64_t getPos() const override { return fPos; }
    bool setPos(uint64_t pos) override { return pos == fPos; }

protected:
    explicit InputStreamStandard(size_t blockBytes) : fRead(blockBytes, '\0') {}

    // Reads into the block: the count of bytes, Platform::READ_NO_DATA or Platform::READ_END.
    virtual long readBlock(char* buffer, size_t capacity) = 0;
    // The input is typed at the console, where Enter sends a CR. Set before the first peek.
    void setTypedAtConsole() { fDecoding = InputDecoding(InputDecoding::Source::CONSOLE); }

private:
    // Refills the block with what the next read gives, decoded: true when it holds a byte; else `retVal` says
    // what the peek answers.
    bool refill(int& retVal);

    uint64_t fPos = 0;
    // The byte peeked and not yet stepped past; NO_DATA_YET when none.
    int fCurChar = NO_DATA_YET;
    // Decoded bytes not yet handed out: fBlock[fBlockNext ..).
    size_t fBlockNext = 0;
    std::string fBlock;
    // The bytes of the last read, before their decoding.
    std::string fRead;
    InputDecoding fDecoding;
};

} // namespace Qvl
