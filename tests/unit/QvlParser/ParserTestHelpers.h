// Helpers for the parser tests: a stored node that opens the parse operations, parsing a text in a task
// (whole, or over a stream that has no data before each character), and reading the script error log.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValueCall.h"
#include "QvlExpression/QvlOMExpressionLValueIndex.h"
#include "QvlExpression/QvlOMExpressionLValueIndexByExpression.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/OMStoredTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseState.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlTask/TaskTestHelpers.h"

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

// The structure of a parsed value in prefix form, every operation in its own parentheses: (- a (+ b c)) for
// a - (b + c). Sequences list their members: (; a b c). Unary operators show as neg, pos, !, ~, typeof,
// ++x, --x, x++, x-- and return; conditionals as (?: c a b), if statements as (if c a b), loops as
// (while c body) and (do-while c body). Name chains: a.b, a.#length for a built-in member, a[1] for an element
// by number, a[{...}] for a computed index, calls with their arguments. Plain values show their display
// text; functions as function name(params){tree of the body}.
inline std::string tree(const OMNodePtr& node);

inline std::string binOpName(Qvl::BinOp op) {
    switch (op) {
    case Qvl::BinOp::MULTIPLY: return "*";
    case Qvl::BinOp::DIVIDE: return "/";
    case Qvl::BinOp::ADD: return "+";
    case Qvl::BinOp::SUBTRACT: return "-";
    case Qvl::BinOp::COMPARE_LT: return "<";
    case Qvl::BinOp::COMPARE_LE: return "<=";
    case Qvl::BinOp::COMPARE_GT: return ">";
    case Qvl::BinOp::COMPARE_GE: return ">=";
    case Qvl::BinOp::COMPARE_EQ: return "==";
    case Qvl::BinOp::COMPARE_IDENTICAL: return "===";
    case Qvl::BinOp::COMPARE_NOT_IDENTICAL: return "!==";
    case Qvl::BinOp::COMPARE_NE: return "!=";
    case Qvl::BinOp::BIT_AND: return "&";
    case Qvl::BinOp::BIT_XOR: return "^";
    case Qvl::BinOp::BIT_OR: return "|";
    case Qvl::BinOp::BOOL_AND: return "&&";
    case Qvl::BinOp::BOOL_OR: return "||";
    case Qvl::BinOp::ASSIGN: return "=";
    case Qvl::BinOp::COMMA: return ",";
    case Qvl::BinOp::SEMICOLON: return ";";
    case Qvl::BinOp::WHILE: return "while";
    case Qvl::BinOp::DO_WHILE: return "do-while";
    default: return "?";
    }
}

// Joins pieces into one text (appending avoids a false warning of g++ 12 on "literal" + temporary).
inline std::string join(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

inline std::string unOpText(Qvl::UnOp op, const std::string& operand) {
    switch (op) {
    case Qvl::UnOp::PRE_DECREMENT: return join({"(--", operand, ")"});
    case Qvl::UnOp::PRE_INCREMENT: return join({"(++", operand, ")"});
    case Qvl::UnOp::POST_DECREMENT: return join({"(", operand, "--)"});
    case Qvl::UnOp::POST_INCREMENT: return join({"(", operand, "++)"});
    case Qvl::UnOp::NEGATIVE: return join({"(neg ", operand, ")"});
    case Qvl::UnOp::POSITIVE: return join({"(pos ", operand, ")"});
    case Qvl::UnOp::BOOL_NOT: return join({"(! ", operand, ")"});
    case Qvl::UnOp::BIT_NOT: return join({"(~ ", operand, ")"});
    case Qvl::UnOp::TYPEOF: return join({"(typeof ", operand, ")"});
    case Qvl::UnOp::RETURN: return join({"(return ", operand, ")"});
    }
    return join({"(? ", operand, ")"});
}

inline std::string argumentsText(const Qvl::OMArgList& arguments) {
    if (!arguments) return "";
    std::string text = "(";
    for (size_t i = 0; i < arguments->size(); ++i) {
        if (i) text += " ";
        text += tree((*arguments)[i]);
    }
    return text + ")";
}

inline std::string expressionTree(const std::shared_ptr<Qvl::OMExpression>& expression) {
    using namespace Qvl;
    if (!expression) return "<no expression>";
    if (auto binary = std::dynamic_pointer_cast<OMExpressionBinary>(expression)) {
        return join({"(", binOpName(binary->getBinOp()), " ", tree(binary->getNode1()), " ",
                     tree(binary->getNode2()), ")"});
    }
    if (auto sequence = std::dynamic_pointer_cast<OMExpressionSequence>(expression)) {
        std::string text = join({"(", binOpName(sequence->getBinOp())});
        for (size_t i = 0; i < sequence->getNodeCount(); ++i) text += join({" ", tree(sequence->getNode(i))});
        return text + ")";
    }
    if (auto unary = std::dynamic_pointer_cast<OMExpressionUnary>(expression)) {
        return unOpText(unary->getUnOp(), tree(unary->getNode()));
    }
    if (auto ternary = std::dynamic_pointer_cast<OMExpressionTernary>(expression)) {
        return join({ternary->getTernOp() == TernOp::IF_ELSE ? "(if " : "(?: ", tree(ternary->getNode1()), " ",
                     tree(ternary->getNode2()), " ", tree(ternary->getNode3()), ")"});
    }
    if (auto keyword = std::dynamic_pointer_cast<OMExpressionKeyword>(expression)) {
        return OMStored::tokenToStr(keyword->getToken());
    }
    if (auto lvalue = std::dynamic_pointer_cast<OMExpressionLValue>(expression)) {
        const std::string parent = lvalue->getParent() ? tree(lvalue->getParent()) : "";
        const std::string dotted = parent.empty() ? "" : join({parent, "."});
        const std::string arguments = argumentsText(lvalue->getUnresolvedArgumentList());
        if (auto name = std::dynamic_pointer_cast<OMExpressionLValueStr>(expression)) {
            return join({dotted, name->getIdentifier(), arguments});
        }
        if (auto token = std::dynamic_pointer_cast<OMExpressionLValueToken>(expression)) {
            return join({dotted, "#", OMStored::tokenToStr(token->getToken()), arguments});
        }
        if (auto index = std::dynamic_pointer_cast<OMExpressionLValueIndex>(expression)) {
            return join({parent, "[", std::to_string(index->getIndex()), "]", arguments});
        }
        if (auto computed = std::dynamic_pointer_cast<OMExpressionLValueIndexByExpression>(expression)) {
            return join({parent, "[{", tree(computed->getIndexExpression()), "}]", arguments});
        }
        if (std::dynamic_pointer_cast<OMExpressionLValueCall>(expression)) return join({"(", parent, ")", arguments});
    }
    return join({"<", expression->toString(), ">"});
}

inline std::string tree(const OMNodePtr& node) {
    if (!node) return "<none>";
    if (node->getType() == OMType::Expression) return expressionTree(node->getExpression());
    if (node->getType() == OMType::Function) {
        std::string text = "function";
        const auto& parameters = node->getFunctionSignature()->getParameterList();
        for (size_t i = 0; i < parameters.size(); ++i) {
            text += i == 0 ? " " : (i > 1 ? " " : "");
            text += parameters[i];
            if (i == 0) text += "(";
        }
        return join({text, "){", expressionTree(node->getExpression()), "}"});
    }
    return node->toString();
}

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
    // The structure of the value (see tree).
    std::string shape() const { return tree(node); }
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

// A parse that must succeed: the text, the shape of the parsed node and the text left unread.
struct ShapeCase {
    const char* source;
    const char* shape;
    const char* rest;
};

inline void expectShapes(const ShapeCase* begin, const ShapeCase* end) {
    for (const ShapeCase* c = begin; c != end; ++c) {
        const Parsed parsed = parse(c->source);
        EXPECT_TRUE(parsed.success) << c->source;
        EXPECT_EQ(parsed.shape(), c->shape) << c->source;
        EXPECT_EQ(parsed.rest(), c->rest) << c->source;
    }
}

// A parse that must fail: the text and a script error it writes ("" when it writes none).
struct FailCase {
    const char* text;
    const char* message;
};

// The stored-node fixture with the manual clock, so that a task waiting for input sleeps no real time.
class ParserTest : public QvlStoredTesting::StoredTest {
protected:
    void SetUp() override {
        QvlStoredTesting::StoredTest::SetUp();
        QvlTaskTesting::ManualClock::install();
    }
    // Parses the case's text, expects the parse to fail and to write the case's message among its script
    // errors (the one of the construct that failed; the parse reads on to the statement's end, where further
    // constructs may report in their turn), or no script error at all; the failed parse is returned for
    // further checks.
    Parsed expectFailure(const FailCase& c) {
        const size_t errorsBefore = scriptErrors().size();
        Parsed parsed = parse(c.text);
        EXPECT_FALSE(parsed.success) << c.text;
        const std::vector<std::string> errors = scriptErrors();
        if (*c.message) {
            const bool written = std::find(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end(),
                                           c.message) != errors.end();
            EXPECT_TRUE(written) << c.text << ": no \"" << c.message << "\"";
        } else {
            EXPECT_EQ(errors.size(), errorsBefore) << c.text;
        }
        return parsed;
    }
};

} // namespace QvlParserTesting
