// The statement splitter: the lexical states that find where statements end, and the task that runs them.
#include "QvlStream/QvlInstrumentScriptStreamTask.h"

#include <cstdint>
#include <deque>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// Where the splitter stands in the text.
enum class LexState : uint32_t {
    Code = 0,
    Slash = 1,               // a '/' in Code
    BlockComment = 2,
    DoubleQuoted = 3,
    DoubleQuotedEscape = 4,  // after a '\' in a '"' string
    SingleQuoted = 5,
    SingleQuotedEscape = 6,
    AfterDoubleSlash = 7,    // after "//", before the first character that is not a blank or tab
    BlockCommentStar = 8,    // after a '*' in a block comment
    LineComment = 9,
    AtDirective = 10,        // rest of a "//@" line
    HashDirective = 11,      // rest of a "#" line
};

// The steps of the splitting.
enum SplitStep : uint32_t { PASS = 1, READ = 2, DISPATCH = 3, SEND = 4, END = 6, ENDED = 7 };

bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
bool isBlankOrTab(int c) { return c == ' ' || c == '\t'; }

// The splitter's state between characters, kept in its frame. One character is handled at a time by
// `handle`, which changes the state, queues the statements to send and says whether the character is
// stepped past and whether the slice ends.
struct SplitterFrame : virtual OMFunctionState {
    bool inputEnded = false;
    int ch = InputStream::END_OF_INPUT;
    bool yieldMode = false;
    std::shared_ptr<IOStreamPrompted> ioStream;
    std::shared_ptr<OutputStreamString> outStreamString;
    // '(' and '{' minus ')' and '}' outside strings and comments; never below 0.
    int32_t parensCountGlobal = 0;
    // '(' minus ')' inside the innermost open '{', with the counts of the enclosing braces saved.
    int32_t parensCount = 0;
    std::vector<int32_t> parensCountStack;
    uint32_t pendingBlanks = 0;
    uint32_t lineEnds = 0;
    std::string directive;
    std::string statement;
    // The statement grew past the limit and "statement too long" was logged.
    bool statementCut = false;
    LexState state = LexState::Code;
    bool success = false;
    // Statements to write, in order, before the splitting goes on.
    std::deque<std::string> outbox;
    // What happens to the character once the statements are written.
    bool consume = false;
    bool endSlice = false;

    void append(std::string& text, char c) {
        if (text.size() < InputStream::getMaxLineBytes()) {
            text += c;
            return;
        }
        if (statementCut) return;
        statementCut = true;
        LOG_ERROR("statement too long");
    }
    void send(std::string text) {
        outbox.push_back(std::move(text));
    }
    void sendStatement() {
        outbox.push_back(std::move(statement));
        statement.clear();
        statementCut = false;
    }
    // The line ends counted so far end the statement when no bracket is open; inside brackets they become
    // one line feed of the statement.
    void handleLineEnds() {
        lineEnds = 0;
        pendingBlanks = 0;
        if (statement.empty()) return;
        if (parensCountGlobal == 0) {
            sendStatement();
        } else {
            append(statement, '\n');
        }
    }
    void countBracket(Task& task, int c) {
        switch (c) {
        case '{':
            ++parensCountGlobal;
            task.updateParsingNestLevel(1);
            parensCountStack.push_back(parensCount);
            parensCount = 0;
            break;
        case '(':
            ++parensCountGlobal;
            task.updateParsingNestLevel(1);
            ++parensCount;
            break;
        case '}':
        case ')':
            // A closer with nothing open is left for the parser to report.
            if (parensCountGlobal == 0) break;
            --parensCountGlobal;
            task.updateParsingNestLevel(-1);
            if (c == ')') {
                --parensCount;
            } else if (!parensCountStack.empty()) {
                parensCount = parensCountStack.back();
                parensCountStack.pop_back();
            }
            break;
        default:
            break;
        }
    }

    void handleCode(InstrumentScriptStreamTask& task, const std::string& instrumentStatement) {
        int c = ch;
        if (lineEnds > 0 && (c == '/' || c == '"' || c == '\'' || c == '#')) handleLineEnds();
        switch (c) {
        case '/':
            state = LexState::Slash;
            consume = true;
            return;
        case '"':
        case '\'':
            append(statement, static_cast<char>(c));
            state = c == '"' ? LexState::DoubleQuoted : LexState::SingleQuoted;
            consume = true;
            return;
        case '#':
            state = LexState::HashDirective;
            consume = true;
            return;
        case ' ':
        case '\t':
            ++pendingBlanks;
            consume = true;
            return;
        case '\r':
        case '\n':
            pendingBlanks = 0;
            ++lineEnds;
            consume = true;
            // More input at hand: the statement waits for the next character that is not a blank.
            if (task.isInputPending()) return;
            c = InputStream::NO_DATA_YET;
            break;
        default:
            break;
        }
        if (lineEnds > 0) handleLineEnds();
        if (c == InputStream::NO_DATA_YET) {
            endSlice = true;
            return;
        }
        if (pendingBlanks > 0) {
            append(statement, ' ');
            pendingBlanks = 0;
        }
        countBracket(task, c);
        consume = true;
        if (yieldMode && c == ';' && parensCount == 0) {
            sendStatement();
            if (!instrumentStatement.empty()) send(instrumentStatement);
            return;
        }
        append(statement, static_cast<char>(c));
    }

    void handleQuoted(char quote, LexState escapeState) {
        consume = true;
        if (ch == '\\') {
            append(statement, '\\');
            state = escapeState;
        } else if (isLineEnd(ch)) {
            // The string is left unterminated at the line end.
            if (parensCountGlobal == 0 && !statement.empty()) {
                sendStatement();
            } else {
                append(statement, '\n');
            }
            state = LexState::Code;
        } else {
            append(statement, static_cast<char>(ch));
            if (ch == quote) state = LexState::Code;
        }
    }

    void handleDirective(const char* prefix) {
        consume = true;
        if (!isLineEnd(ch)) {
            append(directive, static_cast<char>(ch));
            return;
        }
        const std::string directiveKey = Utils::toLower(Utils::removeWhiteSpace(directive));
        if (directiveKey == "yieldon") {
            yieldMode = true;
        } else if (directiveKey == "yieldoff") {
            yieldMode = false;
        } else {
            statement += prefix;
            statement += directive;
            if (parensCountGlobal != 0) {
                append(statement, '\n');
            } else {
                sendStatement();
            }
            lineEnds = 0;
        }
        state = LexState::Code;
        directive.clear();
    }

    // The start of a pass: the next character is read unless the input has ended or a statement written
    // before is still unread (then the splitter waits, reading nothing).
    SplitStep nextPass() {
        if (inputEnded) return END;
        if (outStreamString && !outStreamString->isDrained()) {
            ch = InputStream::NO_DATA_YET;
            return DISPATCH;
        }
        return READ;
    }
    // After the statements of a character were written: the character is stepped past, the slice ends, as
    // its handling said; then the next pass.
    SplitStep afterSends(InstrumentScriptStreamTask& task) {
        if (consume) ioStream->advance();
        if (endSlice) task.yield();
        return nextPass();
    }
    // The character read (or NO_DATA_YET while waiting): handled, then its statements written, or the next
    // pass at once when there are none.
    SplitStep dispatch(InstrumentScriptStreamTask& task, const std::string& instrumentStatement) {
        if (ch == InputStream::END_OF_INPUT) {
            inputEnded = true;
            return END;
        }
        handle(task, instrumentStatement);
        return outbox.empty() ? afterSends(task) : SEND;
    }

    // One character (or NO_DATA_YET) in the current state.
    void handle(InstrumentScriptStreamTask& task, const std::string& instrumentStatement) {
        consume = false;
        endSlice = false;
        if (ch < 0 && state != LexState::Code) {
            // Nothing to read while a written statement waits: only Code waits, the others never see this.
            endSlice = true;
            return;
        }
        switch (state) {
        case LexState::Code:
            handleCode(task, instrumentStatement);
            return;
        case LexState::Slash:
            if (ch == '/' || ch == '*') {
                state = ch == '/' ? LexState::AfterDoubleSlash : LexState::BlockComment;
                consume = true;
            } else {
                // A lone '/' is ordinary text; the character after it is read again in Code.
                append(statement, '/');
                state = LexState::Code;
            }
            return;
        case LexState::BlockComment:
            if (ch == '*') state = LexState::BlockCommentStar;
            consume = true;
            return;
        case LexState::BlockCommentStar:
            if (ch == '/') {
                state = LexState::Code;
                ++pendingBlanks;
            } else if (ch != '*') {
                state = LexState::BlockComment;
            }
            consume = true;
            return;
        case LexState::DoubleQuoted:
            handleQuoted('"', LexState::DoubleQuotedEscape);
            return;
        case LexState::SingleQuoted:
            handleQuoted('\'', LexState::SingleQuotedEscape);
            return;
        case LexState::DoubleQuotedEscape:
        case LexState::SingleQuotedEscape:
            append(statement, static_cast<char>(ch));
            state = state == LexState::DoubleQuotedEscape ? LexState::DoubleQuoted : LexState::SingleQuoted;
            consume = true;
            return;
        case LexState::AfterDoubleSlash:
            if (isLineEnd(ch)) {
                state = LexState::Code;
                ++lineEnds;
            } else if (ch == '@') {
                state = LexState::AtDirective;
            } else if (!isBlankOrTab(ch)) {
                state = LexState::LineComment;
            }
            consume = true;
            return;
        case LexState::LineComment:
            if (isLineEnd(ch)) {
                state = LexState::Code;
                ++lineEnds;
            }
            consume = true;
            return;
        case LexState::AtDirective:
            handleDirective("//@");
            return;
        case LexState::HashDirective:
            handleDirective("#");
            return;
        }
    }
};

} // namespace

std::shared_ptr<Task> InstrumentScriptStreamTask::factory(const std::shared_ptr<OMStored>& wrapped_this,
                                                          const std::shared_ptr<OMScope>& scope,
                                                          const std::string& instrumentStatement,
                                                          std::shared_ptr<InputStream> inputStream) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<InstrumentScriptStreamTask>(wrapped_this, scope, instrumentStatement,
                                                              std::move(inputStream));
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

InstrumentScriptStreamTask::InstrumentScriptStreamTask(const std::shared_ptr<OMStored>& wrapped_this,
                                                       const std::shared_ptr<OMScope>& scope,
                                                       const std::string& instrumentStatement,
                                                       std::shared_ptr<InputStream> inputStream)
    : Task(NO_TIMEOUT, std::move(inputStream)),
      fWrapped_this(wrapped_this),
      fScope(scope),
      fInstrumentStatement(instrumentStatement) {}

InstrumentScriptStreamTask::~InstrumentScriptStreamTask() = default;

std::shared_ptr<IOStreamPrompted> InstrumentScriptStreamTask::promptedInput() const {
    return std::dynamic_pointer_cast<IOStreamPrompted>(fInputStream);
}

void InstrumentScriptStreamTask::timeslice() { instrumentScript_yielding(shared_from_this(), fResultFlag); }

void InstrumentScriptStreamTask::instrumentScript_yielding(const std::shared_ptr<Task>& task, bool& success) {
    YieldingFrame<SplitterFrame> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<IOStreamPrompted>& ioStream = frame->ioStream = promptedInput();
        SANITY_CHECK(ioStream);
        SANITY_CHECK(fScope);
        frame->outStreamString = std::dynamic_pointer_cast<OutputStreamString>(ioStream->getNestedOutputStream());
        QVL_NEXT(frame, PASS);
    }
    case PASS:
        QVL_NEXT(frame, frame->nextPass());
    // The common way of a character: read, handled, stepped past, and the next one read, in one step.
    QVL_CALL_STEP(frame, READ, frame->ioStream->getChar_yielding(task, frame->ch))
    QVL_AFTER_CALL(READ)
        QVL_NEXT(frame, frame->dispatch(*this, fInstrumentStatement));
    case DISPATCH:
        QVL_NEXT(frame, frame->dispatch(*this, fInstrumentStatement));
    QVL_CALL_STEP(frame, SEND, runStatement_yielding(task, frame->success, frame->outbox.front()))
    QVL_AFTER_CALL(SEND) {
        const bool success = frame->success;
        SANITY_CHECK(success);
        frame->outbox.pop_front();
        if (!frame->outbox.empty()) QVL_NEXT(frame, SEND);
        QVL_NEXT(frame, frame->inputEnded ? ENDED : frame->afterSends(*this));
    }
    case END:
        if (frame->parensCountGlobal != 0) {
            LOG_ERROR("unbalanced parensCountGlobal");
            // The reader still learns that nothing more comes.
            if (frame->outStreamString) frame->outStreamString->markEndOfOutput();
            QVL_FINISH(frame);
        }
        if (!frame->statement.empty()) frame->sendStatement();
        QVL_NEXT(frame, frame->outbox.empty() ? ENDED : SEND);
    case ENDED:
        if (frame->outStreamString) frame->outStreamString->markEndOfOutput();
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool InstrumentScriptStreamTask::isInputPending() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IOStreamPrompted> ioStream = promptedInput();
        SANITY_CHECK(ioStream);
        const std::shared_ptr<InputStream> inputStream = ioStream->getNestedInputStream();
        SANITY_CHECK(inputStream);
        if (dynamic_cast<InputStreamStdIn*>(inputStream.get())) QVL_LEAVE
        retVal = inputStream->getChar() >= 0;
    QVL_BLOCK_END
    return retVal;
}

void InstrumentScriptStreamTask::runStatement_yielding(const std::shared_ptr<Task>& task, bool& success,
                                                       const std::string& statement) {
    enum : uint32_t { WRITE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<IOStreamPrompted> ioStream;
        std::shared_ptr<OutputStream> outputStream;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<IOStreamPrompted>& ioStream = frame->ioStream = promptedInput();
        SANITY_CHECK(ioStream);
        const std::shared_ptr<OutputStream>& outputStream = frame->outputStream = ioStream->getNestedOutputStream();
        SANITY_CHECK(outputStream);
        QVL_NEXT(frame, WRITE);
    }
    QVL_CALL_STEP(frame, WRITE, frame->outputStream->write_yielding(task, success, statement + "\n"))
    QVL_AFTER_CALL(WRITE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl
