// The file input stream: peeking, stepping, the rewind buffer and seeking.
#include "QvlStream/QvlInputStreamFile.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"

namespace Qvl {

// Reads an open file a block at a time and hands it out as single bytes with one byte of peek.
// getChar takes a byte out of the block through readByte and parks it in fCurChar; advance empties
// that slot and moves fPos. While a byte fresh from the block is peeked, fBlockNext therefore
// stands one past it, which bufferedRun and skipBuffered allow for. With buffering on, getChar
// also keeps the byte in fBuffer, so that setPos can go back without a seek.
std::shared_ptr<InputStream> InputStreamFile::factory(Platform::FileHandle* file) {
    return std::make_shared<InputStreamFile>(file);
}

InputStreamFile::~InputStreamFile() = default;

int InputStreamFile::getChar() {
    if (fCurChar >= 0) return fCurChar;
    // A rewound stream replays what it has kept.
    if (fBufferActive > 0 && fPos >= fBufferStartPos && fPos - fBufferStartPos < fBuffer.size()) {
        // With kept bytes starting at 100, position 102 gives fBuffer[2]. Replayed bytes return
        // from here, so they are not kept a second time.
        fCurChar = static_cast<unsigned char>(fBuffer[fPos - fBufferStartPos]);
        return fCurChar;
    }
    if (fIsEOF) {
        fCurChar = END_OF_INPUT;
        return END_OF_INPUT;
    }
    const int c = readByte();
    if (c < 0) {
        fCurChar = END_OF_INPUT;
        fIsEOF = true;
        return END_OF_INPUT;
    }
    fCurChar = c;
    if (fBufferActive > 0) {
        if (fBuffer.empty()) fBufferStartPos = fPos;
        fBuffer += static_cast<char>(c);
    }
    return c;
}

int InputStreamFile::readByte() {
    if (fBlockNext >= fBlock.size()) {
        fBlock.clear();
        fBlockNext = 0;
        if (Platform::readBytes(fFile, BLOCK_BYTES, fBlock) == 0) return END_OF_INPUT;
    }
    return static_cast<unsigned char>(fBlock[fBlockNext++]);
}

std::string_view InputStreamFile::bufferedRun() {
    if (fBufferActive > 0 || fIsEOF) return {};
    // A byte peeked is the last one taken from the block.
    size_t start = fBlockNext;
    if (fCurChar >= 0) {
        if (fBlockNext == 0 || static_cast<unsigned char>(fBlock[fBlockNext - 1]) != fCurChar) return {};
        start = fBlockNext - 1;
    }
    if (start >= fBlock.size()) return {};
    return std::string_view(fBlock).substr(start);
}

void InputStreamFile::skipBuffered(size_t count) {
    if (count == 0) return;
    // A peeked byte has already left the block and counts as the first one skipped: with
    // fBlockNext at 5 and a byte peeked, skipping 3 moves fBlockNext to 7 and fPos on by 3.
    fBlockNext += fCurChar >= 0 ? count - 1 : count;
    fCurChar = NO_DATA_YET;
    fPos += count;
}

bool InputStreamFile::advance() {
    if (fCurChar >= 0) {
        ++fPos;
        fCurChar = NO_DATA_YET;
        return true;
    }
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fFile);
        // Stepping past a byte that was never peeked reads it, so that the position keeps naming the
        // byte the next peek gives; at the end there is nothing to step past.
        if (getChar() < 0) QVL_LEAVE
        ++fPos;
        fCurChar = NO_DATA_YET;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InputStreamFile::flush() {
    fCurChar = NO_DATA_YET;
    if (fBufferActive > 0) {
        // The block has already moved past the kept bytes, so reading goes on behind them: with 8
        // bytes kept from 100 on and the reader back at 103, the position becomes 108.
        fPos = fBufferStartPos + fBuffer.size();
        fBuffer.clear();
        fBufferStartPos = 0;
        fBufferActive = 0;
    }
    return true;
}

bool InputStreamFile::setPos(uint64_t pos) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (pos == fPos) {
            retVal = true;
            QVL_LEAVE
        }
        if (fBufferActive != 0 && pos >= fBufferStartPos && pos - fBufferStartPos < fBuffer.size()) {
            fPos = pos;
            fCurChar = NO_DATA_YET;
            retVal = true;
            QVL_LEAVE
        }
        flush();
        const int seekError = Platform::seekFile(fFile, pos);
        SANITY_CHECK(seekError == 0);
        // The block still holds bytes from before the seek; emptying it makes the next readByte
        // read at the new position.
        fBlock.clear();
        fBlockNext = 0;
        fPos = pos;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InputStreamFile::setBufferActive(bool on) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (on) {
            ++fBufferActive;
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(fBufferActive > 0);
        --fBufferActive;
        if (fBufferActive == 0) flush();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
