// The statement splitter: a task that reads script text from a prompted stream and hands it on, one complete
// statement at a time, to the string stream a parsing task reads.
#pragma once
#include <memory>
#include <string>

#include "QvlTask/QvlTask.h"

namespace Qvl {

class IOStreamPrompted;
class OMScope;
class OMStored;

// A statement ends at a line end where no parenthesis or brace is open in code, and, in yield mode, at a ';'
// with no parenthesis open inside the innermost brace. Code is what the lexical reading (ScriptLexer, the
// parser's own rules) leaves outside strings, comments and here-documents. Line comments in code are dropped
// (the line end one takes along ends no statement when the next line goes on with an operator, a member, an
// index, a call or a comma: the parser reads on there), block comments pass as they stand (a line of nothing else goes out as nothing), runs of blanks become one
// blank, strings and here-documents (from their second '<' to the name on the terminator line) pass unchanged,
// and a "#" or "//@" line in code passes as a statement of its own, except the directives "yieldon" and
// "yieldoff" (blanks and case ignored), which switch yield mode. In yield mode a non-empty instrument statement
// follows every statement a ';' ended. Each statement goes out with a line feed; the splitter then reads
// nothing until the reader has taken it, and waits meanwhile for the reader to wake it; with nothing to read it
// waits until its input is fed (InputStreamString wakes its reader). The task's parsing nesting level follows
// the bracket depth, so that a prompt over the input shows the continuation prompt inside brackets.
//
// A stray ')' or '}' at depth 0 passes into the statement for the parser to report. At the end of the input
// the last statement goes out and the string stream is marked ended; with brackets still open the last
// statement is dropped ("unbalanced parensCountGlobal", the splitting fails), and the stream is marked ended
// all the same. A statement may be as long as memory allows, as in a script file; the string stream of the
// chain takes it over without a copy.
class InstrumentScriptStreamTask : public virtual Task {
public:
    // The task over the prompted stream, registered, neither named nor started; empty (logged) when there is
    // no node. `wrapped_this` is kept for the task's owner; the splitting does not use it.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this,
                                         const std::shared_ptr<OMScope>& scope,
                                         const std::string& instrumentStatement,
                                         std::shared_ptr<InputStream> inputStream);

    InstrumentScriptStreamTask(const std::shared_ptr<OMStored>& wrapped_this, const std::shared_ptr<OMScope>& scope,
                               const std::string& instrumentStatement, std::shared_ptr<InputStream> inputStream);
    ~InstrumentScriptStreamTask() override;

    virtual std::shared_ptr<OMScope> getScope() const { return fScope; }
    // Resumable: the splitting, until the input ends; `success` true after a clean end.
    virtual void instrumentScript_yielding(const std::shared_ptr<Task>& task, bool& success);
    // True when more input can be read at once: a byte waits in the prompted stream's nested input (never for
    // standard input, where every line end at depth 0 ends the statement at once).
    virtual bool isInputPending();
    // Resumable: writes the statement and a line feed to the prompted stream's nested output.
    virtual void runStatement_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& statement);

    void timeslice() override;
    // Only the task that feeds it gives it input: once that task's own work is done, nothing more comes, and the
    // splitter ends with it instead of keeping it.
    bool holdsParent() const override { return false; }

private:
    // The task's input stream as the prompted stream it must be; empty when it is none.
    std::shared_ptr<IOStreamPrompted> promptedInput() const;

    std::shared_ptr<OMStored> fWrapped_this;
    std::shared_ptr<OMScope> fScope;
    std::string fInstrumentStatement;
};

} // namespace Qvl
