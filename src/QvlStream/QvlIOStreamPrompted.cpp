// The prompted stream: reading a line with prompt, echo and console editing, and handing it out.
#include "QvlStream/QvlIOStreamPrompted.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

constexpr int BACKSPACE = 8;
constexpr int DELETE = 127;
constexpr int ESCAPE = 27;
constexpr int END_OF_TRANSMISSION = 4;  // Ctrl-D
// An erase is echoed as BS and the terminal sequence that clears to the end of the line.
constexpr char ERASE_ECHO[] = {8, 27, '[', 'K'};

bool isLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }

} // namespace

std::shared_ptr<InputStream> IOStreamPrompted::factory(std::shared_ptr<InputStream> input,
                                                       std::shared_ptr<OutputStream> output) {
    if (!output) output = RuntimeContext::outputStreamFactory();
    if (!input) input = RuntimeContext::inputStreamFactory();
    return std::make_shared<IOStreamPrompted>(std::move(input), std::move(output));
}

IOStreamPrompted::IOStreamPrompted(std::shared_ptr<InputStream> input, std::shared_ptr<OutputStream> output)
    : fNestedInputStream(std::move(input)),
      fNestedOutputStream(std::move(output)),
      fConsole(dynamic_cast<InputStreamConsole*>(fNestedInputStream.get())),
      fNestedIsPlain(!dynamic_cast<IOStreamPrompted*>(fNestedInputStream.get())) {}

IOStreamPrompted::~IOStreamPrompted() = default;

bool IOStreamPrompted::setPrompt(const std::shared_ptr<IOMNode>& node) {
    fPrompt = node;
    return true;
}

bool IOStreamPrompted::echoes() const {
    if (!fConsole || !fNestedOutputStream) return false;
    const int32_t mode = fConsole->getEchoMode();
    return mode == 1 || mode == 3;
}

void IOStreamPrompted::echo(int character) {
    if (character < 0 || !echoes()) return;
    if (character == BACKSPACE) {
        fNestedOutputStream->write(std::string(ERASE_ECHO, sizeof(ERASE_ECHO)));
    } else {
        fNestedOutputStream->write(std::string(1, static_cast<char>(character)));
    }
}

void IOStreamPrompted::writePromptIfDue(const Task& task) {
    if (fIsPromptShown || !fAtLineStart) return;
    if (fNestedOutputStream) {
        if (fPrompt && fPrompt->getType() == OMType::String) {
            const std::string text = fPrompt->getString();
            if (!text.empty()) fNestedOutputStream->write(text);
        } else {
            const std::string& text = RuntimeContext::getPrompt(task.getParsingNestLevel());
            if (!text.empty()) fNestedOutputStream->write(text);
        }
    }
    fIsPromptShown = true;
}

void IOStreamPrompted::eraseLastCharacter() {
    // Back over at most three continuation bytes to the lead byte of their character; bytes that form no
    // character go one at a time. Only the current line is edited.
    size_t start = fLine.size() - 1;
    size_t back = start;
    for (int k = 0; k < 3 && back > fLineStart && isUTF8ContinuationByte(fLine[back]); ++k) --back;
    if (back != start && isLeadByte(fLine[back])) start = back;
    fLine.erase(start);
}

bool IOStreamPrompted::editConsoleLine(int character) {
    switch (fEscapeState) {
    case EscapeState::AFTER_ESCAPE:
        // "ESC [" and "ESC O" open a sequence that runs to its final byte; any other byte ends the escape.
        fEscapeState = character == '[' || character == 'O' ? EscapeState::IN_SEQUENCE : EscapeState::NONE;
        return true;
    case EscapeState::IN_SEQUENCE:
        if (character >= 0x40 && character <= 0x7E) fEscapeState = EscapeState::NONE;
        return true;
    case EscapeState::NONE:
        break;
    }
    switch (character) {
    case ESCAPE:
        fEscapeState = EscapeState::AFTER_ESCAPE;
        return true;
    case BACKSPACE:
    case DELETE:
        if (fLine.size() > fLineStart) {
            eraseLastCharacter();
            echo(BACKSPACE);
        }
        return true;
    case END_OF_TRANSMISSION:
        // Ends the input on an empty line (handled by the caller); ignored within a line.
        return true;
    default:
        return false;
    }
}

IOStreamPrompted::Typed IOStreamPrompted::takeTyped(int c) {
    fAtLineStart = false;
    fNestedInputStream->advance();
    if (fConsole) {
        if (c == END_OF_TRANSMISSION && fLine.size() == fLineStart && fEscapeState == EscapeState::NONE) {
            // Ctrl-D on an empty line: the console input ends here.
            fNestedInputStream->setEOF();
            setEOF();
            return Typed::INPUT_ENDED;
        }
        if (editConsoleLine(c)) return Typed::MORE;
    }
    fLine += static_cast<char>(c);
    echo(c);
    if (!isEOL(c)) return Typed::MORE;
    fIsPromptShown = false;
    return Typed::LINE_COMPLETE;
}

void IOStreamPrompted::beginLine() {
    const uint64_t dropped = fHold == NO_HOLD || fHold >= fConsumedCount + fLine.size()
                                 ? fLine.size()
                                 : (fHold > fConsumedCount ? fHold - fConsumedCount : 0);
    fConsumedCount += dropped;
    if (dropped == fLine.size()) {
        Utils::clearBuffer(fLine);
    } else {
        fLine.erase(0, dropped);
    }
    fLineStart = fLine.size();
    fLinePos = fLine.size();
    fAtLineStart = true;
}

void IOStreamPrompted::readLine_yielding(const std::shared_ptr<Task>& task, std::string& line) {
    enum : uint32_t { READ = 1 };
    // Characters taken in one step while the nested input has them at hand.
    constexpr int MAX_CHARACTERS_PER_STEP = 4096;
    struct LocalVariableState : virtual OMFunctionState {
        int c = NO_DATA_YET;
    };
    YieldingFrame<LocalVariableState> frame(task);
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fNestedInputStream);
        // `line` may be fLine itself, which then takes the next line after what the hold keeps.
        beginLine();
        if (&line != &fLine) line.clear();
        QVL_NEXT(frame, READ);
    QVL_CALL_STEP(frame, READ, fNestedInputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(READ) {
        int c = frame->c;
        if (c == END_OF_INPUT) {
            setEOF();
            if (fEndsLastLine && fLine.size() > fLineStart && !isEOL(static_cast<unsigned char>(fLine.back()))) {
                fLine += '\n';
            }
            if (&line != &fLine) line.assign(fLine, fLineStart);
            QVL_FINISH(frame);
        }
        if (c == NO_DATA_YET) {
            writePromptIfDue(frame.task());
            QVL_NEXT(frame, READ);
        }
        Typed typed = Typed::MORE;
        for (int taken = 0; taken < MAX_CHARACTERS_PER_STEP; ++taken) {
            typed = takeTyped(c);
            if (typed != Typed::MORE || !fNestedIsPlain) break;
            // The next character when it is at hand; anything else is left to the resumable read.
            c = fNestedInputStream->getChar();
            if (c < 0) break;
        }
        if (typed == Typed::MORE) QVL_NEXT(frame, READ);
        if (&line != &fLine) line.assign(fLine, fLineStart);
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

void IOStreamPrompted::getChar_yielding(const std::shared_ptr<Task>& task, int& character) {
    // A character of the current line is at hand without a frame: nothing can suspend.
    if (task && !task->isResuming() && fLinePos < fLine.size()) {
        character = static_cast<unsigned char>(fLine[fLinePos]);
        return;
    }
    enum : uint32_t { READ_LINE = 1, DELIVER = 2 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) character = NO_DATA_YET;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fNestedInputStream);
        if (fLinePos < fLine.size() || fNestedInputStream->atEOF()) QVL_NEXT(frame, DELIVER);
        QVL_NEXT(frame, READ_LINE);
    QVL_CALL_STEP(frame, READ_LINE, readLine_yielding(task, fLine))
    QVL_AFTER_CALL(READ_LINE)
        QVL_NEXT(frame, DELIVER);
    case DELIVER:
        if (fLinePos < fLine.size()) {
            character = static_cast<unsigned char>(fLine[fLinePos]);
        } else if (fNestedInputStream->atEOF()) {
            character = END_OF_INPUT;
            setEOF();
        } else {
            character = NO_DATA_YET;
        }
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

int IOStreamPrompted::getChar() {
    int retVal = END_OF_INPUT;
    QVL_BLOCK_BEGIN
        if (fIsEOF) QVL_LEAVE
        SANITY_CHECK(fNestedInputStream);
        retVal = fNestedInputStream->getChar();
        echo(retVal);
        if (retVal == END_OF_INPUT) setEOF();
    QVL_BLOCK_END
    return retVal;
}

bool IOStreamPrompted::advance() {
    if (fLinePos < fLine.size()) {
        ++fLinePos;
        return true;
    }
    return fNestedInputStream && fNestedInputStream->advance();
}

bool IOStreamPrompted::atEOF() const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNestedInputStream);
        retVal = fNestedInputStream->atEOF() && fLinePos >= fLine.size();
    QVL_BLOCK_END
    return retVal;
}

uint64_t IOStreamPrompted::getPos() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNestedInputStream);
        retVal = fConsumedCount + fLinePos;
    QVL_BLOCK_END
    return retVal;
}

bool IOStreamPrompted::setPos(uint64_t pos) {
    // Positions before the text held wrap around to huge values and are refused with the rest.
    const uint64_t relative = pos - fConsumedCount;
    if (relative >= fLine.size()) return false;
    fLinePos = relative;
    return true;
}

uint64_t IOStreamPrompted::holdFrom(uint64_t pos) {
    const uint64_t previous = fHold;
    if (pos < fHold) fHold = pos;
    return previous;
}

bool IOStreamPrompted::flush() {
    if (fNestedInputStream) fNestedInputStream->dropConsumedInput();
    if (fNestedOutputStream) fNestedOutputStream->flush();
    return true;
}

void IOStreamPrompted::write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text) {
    if (!fNestedOutputStream) {
        success = write(text);
        return;
    }
    fNestedOutputStream->write_yielding(task, success, text);
}

bool IOStreamPrompted::write(const std::string& text) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNestedOutputStream);
        retVal = fNestedOutputStream->write(text);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
