// The prompted stream: line editing between a reader and a raw character source. It reads its nested input a
// line at a time, writes a prompt before the user starts a line, echoes and edits console input, and hands
// the finished line to its reader character by character; what is written to it goes to its nested output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "QvlStream/QvlInputStream.h"
#include "QvlStream/QvlOutputStream.h"

namespace Qvl {

class IOMNode;
class InputStreamConsole;

// A line ends at its first CR or LF, which stays its last character. The prompt is written when a line has
// not begun and the nested input has nothing yet, so typed-ahead or piped input never gets one: the prompt
// node's text when it is a String (nothing when that text is empty), else the coordinator's prompt for the
// reading task's parsing nesting level (the continuation prompt while a statement is open).
//
// Over the console (the nested input is the console stream) the line is edited as it is typed: BS and DEL
// erase the last character (a whole UTF-8 character), escape sequences (cursor keys and the like) are
// dropped, Ctrl-D on an empty line ends the input, and with echo mode 1 or 3 what is typed is echoed to the
// nested output (an erase as BS and "ESC [ K"; Enter comes as the LF the console stream makes of it, which the
// terminal shows as a new line). Every other source passes its bytes
// unchanged. A line may be as long as memory allows, as a line of a script file.
class IOStreamPrompted : public virtual InputStream, public virtual OutputStream {
public:
    // A new stream over the two; an empty input stands for the coordinator's input stream, an empty output
    // for its output stream.
    static std::shared_ptr<InputStream> factory(std::shared_ptr<InputStream> input,
                                                std::shared_ptr<OutputStream> output);

    IOStreamPrompted(std::shared_ptr<InputStream> input, std::shared_ptr<OutputStream> output);
    ~IOStreamPrompted() override;

    // Input side: the characters of the current line first, then the nested input.
    bool advance() override;
    // True once the nested input has ended and the current line has been read.
    bool atEOF() const override;
    // Both sides: the nested input drops what it has delivered, the nested output flushes. True.
    bool flush() override;
    // Peeks straight at the nested input (echoing what it gives), without line editing.
    int getChar() override;
    // Peeks at the next character of the current line, reading the next line when this one is used up.
    void getChar_yielding(const std::shared_ptr<Task>& task, int& character) override;
    uint64_t getPos() const override;
    // The rest of the current line: the characters the resumable peek hands out without reading a line.
    std::string_view bufferedRun() override {
        if (fLinePos >= fLine.size()) return {};
        return std::string_view(fLine).substr(fLinePos);
    }
    void skipBuffered(size_t count) override { fLinePos += count; }
    // Only positions within the current line, and from a hold on, can be reached.
    bool setPos(uint64_t pos) override;

    // Output side: to the nested output; a writer that waits waits as the nested output has it wait.
    bool write(const std::string& text) override;
    void write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text) override;

    virtual std::shared_ptr<InputStream> getNestedInputStream() const { return fNestedInputStream; }
    virtual std::shared_ptr<OutputStream> getNestedOutputStream() const { return fNestedOutputStream; }
    // The prompt of the current line has been written (or skipped).
    virtual bool isPromptShown() const { return fIsPromptShown; }
    // Resumable: reads the next line (after the current one) and leaves it in `line`; at the end of the
    // input, what was typed of the last line.
    virtual void readLine_yielding(const std::shared_ptr<Task>& task, std::string& line);
    // The prompt; an empty handle goes back to the coordinator's prompts. True.
    virtual bool setPrompt(const std::shared_ptr<IOMNode>& node);
    // A last line that the input ends without a line end gets one (LF), as every other line has: a reader of
    // statements then finds the last one ended like the others.
    void setEndsLastLine(bool on) { fEndsLastLine = on; }

    // A hold keeps the lines read from its position on with the current one, so that setPos reaches back into
    // them; without a hold only the current line can be reached.
    uint64_t holdFrom(uint64_t pos) override;
    void releaseHold(uint64_t previous) override { fHold = previous; }

private:
    // Where an escape sequence typed at the console stands: its bytes are dropped.
    enum class EscapeState : uint8_t { NONE, AFTER_ESCAPE, IN_SEQUENCE };
    // What one character read for the line did.
    enum class Typed : uint8_t { MORE, LINE_COMPLETE, INPUT_ENDED };

    // Takes one character read from the nested input into the line: steps past it, edits (console),
    // appends and echoes it.
    Typed takeTyped(int character);
    // The prompt rule, asked while a line waits for its first character.
    void writePromptIfDue(const Task& task);
    // Writes the echo of a typed character when the echo condition holds.
    void echo(int character);
    bool echoes() const;
    // Console editing of one typed byte that is not appended: true when the byte was taken by the editor.
    bool editConsoleLine(int character);
    // Removes the last character of the line, a whole UTF-8 character where the bytes form one.
    void eraseLastCharacter();

    // The lines before the current one that a hold keeps are dropped and the next line is begun; what the
    // lines dropped held is counted.
    void beginLine();

    bool fAtLineStart = false;
    bool fIsPromptShown = false;
    // The text a hold keeps of the lines before, then the current line as typed (after editing), with its
    // ending CR or LF; the current line begins at fLineStart.
    std::string fLine;
    uint64_t fLineStart = 0;
    uint64_t fLinePos = 0;
    // Characters before fLine.
    uint64_t fConsumedCount = 0;
    std::shared_ptr<InputStream> fNestedInputStream;
    std::shared_ptr<OutputStream> fNestedOutputStream;
    std::shared_ptr<IOMNode> fPrompt;
    // The nested input when it is the console (line editing and echo), else null.
    InputStreamConsole* fConsole = nullptr;
    // The nested input's plain peek gives what its resumable read gives (it is no prompted stream), so that
    // characters at hand can be taken without a step each.
    bool fNestedIsPlain = true;
    EscapeState fEscapeState = EscapeState::NONE;
    // The position from which read text is kept (NO_HOLD: none).
    uint64_t fHold = NO_HOLD;
    bool fEndsLastLine = false;
};

} // namespace Qvl
