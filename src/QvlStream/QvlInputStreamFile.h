// The file input stream: bytes of an open file, with a rewind buffer that lets a reader go back over what
// it has read since it switched the buffer on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "QvlStream/QvlInputStream.h"

namespace Qvl {

namespace Platform {
struct FileHandle;
}

// Hands out the file a byte at a time, reading it a block at a time; positions are byte offsets in the file,
// counted from where the file stood when the stream was made (its start for a freshly opened file). The file
// handle is the caller's: the stream never closes it and it must outlive the stream. While the rewind buffer
// is on (setBufferActive, nestable), every byte read is kept, and setPos back into the kept bytes replays them
// without touching the file; any other setPos seeks the file. A file that shrinks while it is read ends at
// its new end (bytes already read into the block, at most one block, are still delivered).
class InputStreamFile : public virtual InputStream {
public:
    // A new stream over the open file (not owned).
    static std::shared_ptr<InputStream> factory(Platform::FileHandle* file);

    explicit InputStreamFile(Platform::FileHandle* file) : fFile(file) {}
    ~InputStreamFile() override;

    // Steps past the current byte, reading it first when nothing was peeked.
    bool advance() override;
    // Forgets the byte peeked; ends buffered mode at every level, continuing after everything read.
    bool flush() override;
    int getChar() override;
    uint64_t getPos() const override { return fPos; }
    // The bytes of the block read and not yet handed out, from the current one on; empty while the rewind
    // buffer is on (its bytes are kept one by one) and at the end of the file.
    std::string_view bufferedRun() override;
    void skipBuffered(size_t count) override;
    bool setPos(uint64_t pos) override;

    // true: one more level of buffered mode. false: one level less (false, logged, when none is on); the
    // last level off forgets the byte peeked, the kept bytes stay.
    virtual bool setBufferActive(bool on);

private:
    static constexpr uint64_t BLOCK_BYTES = 65536;

    // The next byte of the file: from the block, which is refilled when used up; END_OF_INPUT at the end.
    int readByte();

    // Bytes read since buffered mode began; the first is at fBufferStartPos.
    std::string fBuffer;
    int32_t fBufferActive = 0;
    uint64_t fBufferStartPos = 0;
    uint64_t fPos = 0;
    Platform::FileHandle* fFile = nullptr;
    // The byte peeked and not yet stepped past; NO_DATA_YET when none.
    int fCurChar = NO_DATA_YET;
    // Bytes read from the file and not yet handed out: fBlock[fBlockNext ..].
    std::string fBlock;
    size_t fBlockNext = 0;
};

} // namespace Qvl
