// Shared pieces of the parser tests: a stored node that opens the parse operations, parsing a text in a task
// (whole, or over a stream that has no data before each character), and reading the script error log.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QvlParser/QvlInputStreamString.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlParser/OMStoredTestSupport.h"
#include "QvlTask/TaskTestSupport.h"

namespace QvlParserTesting {

using Qvl::InputStream;
using Qvl::OMNodePtr;
using Qvl::OMStored;
using Qvl::OMType;
using Qvl::ParseType;

// A stored node whose parse operations the tests may call.
class ParseNode : public OMStored {
public:
    using OMStored::parseChars_yielding;
    using OMStored::parseExpression_yielding;
    using OMStored::parseKeyword_yielding;
    using OMStored::pushOperandOnStack_yielding;
    static std::shared_ptr<ParseNode> make() { return std::make_shared<ParseNode>(); }
};

// A stream over a fixed text that has no data before each of its characters until it has been asked once
// more, as an interactive source fed one character at a time; unlike a string stream it keeps everything
// read, so positions can always be gone back to.
class TricklingStream : public InputStream {
public:
    explicit TricklingStream(std::string text) : fText(std::move(text)) {}
    bool advance() override {
        if (fPos >= fText.size()) return false;
        ++fPos;
        fReady = false;
        return true;
    }
    bool flush() override { return true; }
    int getChar() override {
        if (fIsEOF) return END_OF_INPUT;
        if (fPos >= fText.size()) {
            setEOF();
            return END_OF_INPUT;
        }
        if (!fReady) {
            fReady = true;
            ++fNoDataAnswers;
            return NO_DATA_YET;
        }
        return static_cast<unsigned char>(fText[fPos]);
    }
    uint64_t getPos() const override { return fPos; }
    bool setPos(uint64_t pos) override {
        if (pos > fText.size()) return false;
        fPos = pos;
        fReady = false;
        return true;
    }
    size_t noDataAnswers() const { return fNoDataAnswers; }

private:
    std::string fText;
    size_t fPos = 0;
    bool fReady = false;
    size_t fNoDataAnswers = 0;
};

// The outcome of one parse.
struct Parsed {
    bool success = false;
    std::shared_ptr<ParseNode> node;
    std::shared_ptr<InputStream> stream;
    int slices = 0;
    // What the stream holds after the parse, up to its first "no data yet".
    std::string rest() const {
        std::string text;
        for (int c = stream->getChar(); c >= 0; c = stream->getChar()) {
            text.push_back(static_cast<char>(c));
            stream->advance();
        }
        return text;
    }
    OMType type() const { return node->getType(); }
    // The value's display text (an expression shows its script text).
    std::string text() const { return node->toString(); }
};

// Parses `stream` into a new node in a task that runs slice after slice until the parse has finished. With
// `interactive` the task reads asynchronous input, so that "no data yet" waits instead of ending the input.
inline Parsed parseStream(const std::shared_ptr<InputStream>& stream, ParseType type = ParseType::STATEMENT,
                          bool interactive = false, int64_t sliceMicroseconds = -1) {
    Parsed parsed;
    parsed.node = ParseNode::make();
    parsed.stream = stream;
    auto task = QvlTaskTesting::TestTask::create([&parsed, type](const QvlTaskTesting::TaskPtr& self,
                                                                  QvlTaskTesting::TestTask&) {
        parsed.node->parseExpression_yielding(self, parsed.success, parsed.stream, 0, type);
    });
    if (interactive) task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
    while (!task->isTaskCompleted() && parsed.slices < 10000000) {
        ++parsed.slices;
        task->runTimeslice(sliceMicroseconds);
    }
    return parsed;
}

// Parses the whole text from a string stream.
inline Parsed parse(const std::string& text, ParseType type = ParseType::STATEMENT) {
    return parseStream(Qvl::InputStreamString::factory(text), type);
}

// Parses the text from a stream that pauses before every character.
inline Parsed parseTrickling(const std::string& text, ParseType type = ParseType::STATEMENT) {
    return parseStream(std::make_shared<TricklingStream>(text), type, true);
}

class ParserTest : public QvlStoredTesting::StoredTest {};

} // namespace QvlParserTesting
