// The common part of the streams over descriptor 0: the peek, stepping and the block read ahead.
#include "QvlStream/QvlInputStreamStandard.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

InputStreamStandard::~InputStreamStandard() = default;

int InputStreamStandard::getChar() {
    if (fIsEOF) return END_OF_INPUT;
    // Input is read for the coordinator object only: the first peek of a run makes it when start-up has not,
    // and none is had once it is going away.
    if (!IInternalCoordinator::current()) {
        LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
        return NO_DATA_YET;
    }
    if (RuntimeContext::lifecycle().terminating) {
        fCurChar = END_OF_INPUT;
        setEOF();
        return END_OF_INPUT;
    }
    if (fCurChar != NO_DATA_YET) return fCurChar;
    if (fBlockNext == fBlock.size()) {
        int retVal = NO_DATA_YET;
        if (!refill(retVal)) return retVal;
    }
    fCurChar = static_cast<unsigned char>(fBlock[fBlockNext++]);
    return fCurChar;
}

bool InputStreamStandard::refill(int& retVal) {
    fBlock.clear();
    fBlockNext = 0;
    // A read whose bytes the decoding holds back (a CR at its end, say) is followed by the next one.
    while (fBlock.empty()) {
        const long count = readBlock(fRead.data(), fRead.size());
        if (count == Platform::READ_NO_DATA) {
            retVal = NO_DATA_YET;
            return false;
        }
        if (count <= 0) {
            fDecoding.finish(fBlock);
            if (!fBlock.empty()) break;
            fCurChar = END_OF_INPUT;
            setEOF();
            retVal = END_OF_INPUT;
            return false;
        }
        fDecoding.decode(fRead.data(), static_cast<size_t>(count), fBlock);
        // Read ahead by whoever peeked (a look whether input is pending, say), the input no longer makes the
        // descriptor ready: a task waiting for it is woken here instead.
        Task::wakeInputWaiters();
    }
    return true;
}

bool InputStreamStandard::advance() {
    if (fCurChar < 0) return false;
    ++fPos;
    fCurChar = NO_DATA_YET;
    return true;
}

bool InputStreamStandard::flush() {
    fCurChar = NO_DATA_YET;
    return true;
}

} // namespace Qvl
