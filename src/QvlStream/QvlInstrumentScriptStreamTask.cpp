// The statement splitter: how it finds where statements end over the shared lexical reading, and the task that
// runs it.
#include "QvlStream/QvlInstrumentScriptStreamTask.h"

#include <cstdint>
#include <deque>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlStream/QvlScriptLexer.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The splitter's own reading of a line comment in code and of a '#' line: "//@" and '#' lines are directives.
enum class LineState : uint8_t {
    None = 0,
    AfterDoubleSlash = 1,  // after "//", before the first character that is not a blank or tab
    LineComment = 2,
    AtDirective = 3,       // rest of a "//@" line
    HashDirective = 4,     // rest of a "#" line
};

// The steps of the splitting.
enum SplitStep : uint32_t { PASS = 1, READ = 2, DISPATCH = 3, SEND = 4, WRITE = 5, END = 6, ENDED = 7 };

bool isBlankOrTab(int c) { return c == ' ' || c == '\t'; }

// The splitter's state between characters, kept in its frame. One character is handled at a time by
// `handle`, which changes the state, queues the statements to send and says whether the character is
// stepped past and whether the slice ends.
struct SplitterFrame : virtual OMFunctionState {
    // However the splitting ends (the input's end, a failure, memory run out in the middle), the reader learns
    // that nothing more comes, instead of waiting for ever.
    ~SplitterFrame() override {
        if (outStreamString) outStreamString->markEndOfOutput();
    }

    bool inputEnded = false;
    int ch = InputStream::END_OF_INPUT;
    bool yieldMode = false;
    std::shared_ptr<IOStreamPrompted> ioStream;
    std::shared_ptr<OutputStreamString> outStreamString;
    // '(' and '{' minus ')' and '}' in code (outside strings, comments and here-documents); never below 0.
    int32_t parensCountGlobal = 0;
    // '(' minus ')' inside the innermost open '{', with the counts of the enclosing braces saved.
    int32_t parensCount = 0;
    std::vector<int32_t> parensCountStack;
    uint32_t pendingBlanks = 0;
    uint32_t lineEnds = 0;
    // The one line end counted is the one a line comment took along.
    bool lineEndOfComment = false;
    std::string directive;
    // The statement collected so far, and whether it holds more than blanks and block comments (a line of
    // comments alone is no statement).
    std::string statement;
    bool statementHasText = false;
    // Strings, comments and here-documents, read as the parser reads them.
    ScriptLexer lexer;
    LineState lineState = LineState::None;
    bool success = false;
    // Statements to write, in order, before the splitting goes on.
    std::deque<std::string> outbox;
    // What happens to the character once the statements are written.
    bool consume = false;
    bool endSlice = false;

    // A character of the statement's text: code, a string, a here-document.
    void append(char c) {
        statement += c;
        statementHasText = true;
    }
    // A character of a block comment, which goes to the parser as it stands: a comment within a word or an
    // operator joins its two parts there.
    void appendComment(char c) { statement += c; }
    // The blanks before the next character that goes out, as one.
    void writePendingBlank() {
        if (pendingBlanks == 0) return;
        statement += ' ';
        pendingBlanks = 0;
    }
    void send(std::string text) { outbox.push_back(std::move(text)); }
    void sendStatement() {
        // Blanks and comments alone go out as an empty statement.
        if (!statementHasText) statement.clear();
        outbox.push_back(std::move(statement));
        statement.clear();
        statementHasText = false;
    }
    // The line ends counted so far end the statement when no bracket is open; inside brackets they become
    // one line feed of the statement.
    void handleLineEnds() {
        lineEnds = 0;
        lineEndOfComment = false;
        pendingBlanks = 0;
        if (!statementHasText) {
            statement.clear();
            return;
        }
        if (parensCountGlobal == 0) {
            sendStatement();
        } else {
            statement += '\n';
        }
    }
    // The statement goes on over the line comment that took its line end along (and the comments after it),
    // as the parser reads it: they stand as a blank.
    void goOnAfterComment() {
        lineEnds = 0;
        lineEndOfComment = false;
        if (pendingBlanks == 0) pendingBlanks = 1;
    }
    // Only a line comment's line end is pending: the parser has seen no line end in code yet.
    bool onlyCommentLineEnd() const { return lineEnds == 1 && lineEndOfComment; }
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
        switch (c) {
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
        if (onlyCommentLineEnd() && ScriptRules::goesOnAfterLineComment(c)) goOnAfterComment();
        if (lineEnds > 0) handleLineEnds();
        if (c == InputStream::NO_DATA_YET) {
            endSlice = true;
            return;
        }
        writePendingBlank();
        countBracket(task, c);
        consume = true;
        if (yieldMode && c == ';' && parensCount == 0) {
            sendStatement();
            if (!instrumentStatement.empty()) send(instrumentStatement);
            return;
        }
        append(static_cast<char>(c));
    }

    void handleDirective(const char* prefix) {
        consume = true;
        if (!ScriptLexer::isLineEnd(ch)) {
            directive += static_cast<char>(ch);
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
            statementHasText = true;
            if (parensCountGlobal != 0) {
                statement += '\n';
            } else {
                sendStatement();
            }
            lineEnds = 0;
            lineEndOfComment = false;
        }
        lineState = LineState::None;
        directive.clear();
    }

    // A character of a line comment in code: the first one after "//" that is no blank tells whether the line
    // is a "//@" directive, whose text is collected.
    void handleCommentCharacter() {
        switch (lineState) {
        case LineState::AfterDoubleSlash:
            if (ch == '@') {
                lineState = LineState::AtDirective;
            } else if (!isBlankOrTab(ch)) {
                lineState = LineState::LineComment;
            }
            return;
        case LineState::AtDirective:
            directive += static_cast<char>(ch);
            return;
        default:
            return;
        }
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
        if (endSlice) {
            // While a statement written is unread, the splitter waits until its reader, which wakes it when it
            // takes what was written, has taken it.
            if (outStreamString && !outStreamString->isDrained()) {
                task.waitUntilWoken(TaskClock::TimePoint{});
            } else {
                task.yield();
            }
        }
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

    // One character (or NO_DATA_YET) as the lexical reading finds it.
    void handle(InstrumentScriptStreamTask& task, const std::string& instrumentStatement) {
        consume = false;
        endSlice = false;
        if (ch < 0) {
            // Nothing to read while a written statement waits: in code the pending line ends go out first.
            if (lineState == LineState::None && lexer.readsCode()) {
                handleCode(task, instrumentStatement);
            } else {
                endSlice = true;
            }
            return;
        }
        const uint8_t taken = lexer.take(ch);
        consume = true;
        if (taken == ScriptLexer::CODE) {
            // In code, a '#' line goes on to its line end.
            if (lineState == LineState::HashDirective) {
                handleDirective("#");
                return;
            }
            handleCode(task, instrumentStatement);
            return;
        }
        // A lone '/' is ordinary text, written without a blank before it; a division goes on with the statement
        // over a line comment before it.
        if (taken & ScriptLexer::AFTER_SLASH_CODE) {
            if (onlyCommentLineEnd()) goOnAfterComment();
            append('/');
        }
        switch (ScriptLexer::kindOf(taken)) {
        case ScriptLexer::CODE:
            handleCode(task, instrumentStatement);
            return;
        case ScriptLexer::DIRECTIVE:
            if (lineState == LineState::HashDirective) {
                directive += static_cast<char>(ch);
                return;
            }
            // The '#' itself: the line goes out as a statement of its own, the '#' written with it.
            if (lineEnds > 0) handleLineEnds();
            lineState = LineState::HashDirective;
            return;
        case ScriptLexer::SLASH:
            // After a pending line end, a comment or a string starts the next statement; after the line end of a
            // line comment, the next character tells whether a comment or a division follows.
            if (lineEnds > 0 && !onlyCommentLineEnd()) handleLineEnds();
            return;
        case ScriptLexer::QUOTE_OPEN:
            if (lineEnds > 0) handleLineEnds();
            append(static_cast<char>(ch));
            return;
        case ScriptLexer::LINE_COMMENT_OPEN:
            lineState = LineState::AfterDoubleSlash;
            return;
        case ScriptLexer::LINE_COMMENT:
            if (lexer.readsCode()) {
                // A byte 0 ended the comment within its line: a directive it began is dropped.
                lineState = LineState::None;
                directive.clear();
                return;
            }
            handleCommentCharacter();
            return;
        case ScriptLexer::LINE_COMMENT_END:
            if (lineState == LineState::AtDirective) {
                handleDirective("//@");
                return;
            }
            // Line comments are never written: the line end is only counted, and after a line comment's line end
            // one more leaves the parser with no line end in code seen.
            lineState = LineState::None;
            if (!onlyCommentLineEnd()) lineEndOfComment = ++lineEnds == 1;
            return;
        case ScriptLexer::BLOCK_COMMENT_OPEN:
            writePendingBlank();
            appendComment('/');
            appendComment(static_cast<char>(ch));
            return;
        case ScriptLexer::BLOCK_COMMENT:
        case ScriptLexer::BLOCK_COMMENT_END:
            appendComment(static_cast<char>(ch));
            return;
        case ScriptLexer::QUOTED:
        case ScriptLexer::HERE_DOCUMENT:
            // Strings and here-documents pass unchanged: no bracket, blank, comment, directive or line end in them
            // is read.
            append(static_cast<char>(ch));
            return;
        }
    }

    // Hands the first statement of the outbox to the string stream the reader reads, with its line feed, without
    // a copy.
    void sendFirstToStringStream() {
        std::string& text = outbox.front();
        text += '\n';
        outStreamString->writeTaken(std::move(text));
        outbox.pop_front();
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
    case SEND:
        // The string stream of the chain takes each statement over as it is; any other output is written.
        if (!frame->outStreamString) QVL_NEXT(frame, WRITE);
        while (!frame->outbox.empty()) frame->sendFirstToStringStream();
        QVL_NEXT(frame, frame->inputEnded ? ENDED : frame->afterSends(*this));
    QVL_CALL_STEP(frame, WRITE, runStatement_yielding(task, frame->success, frame->outbox.front()))
    QVL_AFTER_CALL(WRITE) {
        const bool success = frame->success;
        SANITY_CHECK(success);
        frame->outbox.pop_front();
        if (!frame->outbox.empty()) QVL_NEXT(frame, WRITE);
        QVL_NEXT(frame, frame->inputEnded ? ENDED : frame->afterSends(*this));
    }
    case END:
        // The frame marks the string stream ended as it goes, here too.
        if (frame->parensCountGlobal != 0) {
            LOG_ERROR("unbalanced parensCountGlobal");
            QVL_FINISH(frame);
        }
        if (frame->statementHasText) frame->sendStatement();
        QVL_NEXT(frame, frame->outbox.empty() ? ENDED : SEND);
    case ENDED:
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
