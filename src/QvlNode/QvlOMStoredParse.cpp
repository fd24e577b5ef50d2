// The stored value node's entry points of the script parser and the registration of the operators it reads:
// each calls the parser's operation of the node operations table with its own signature.
#include "QvlNode/QvlNodeOperations.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

// Hands parsing steps and operator registrations on to functions of the node operations table, so
// this code holds no grammar and keeps no state between calls. Each body has two steps: the macro
// makes `operation` available for one named entry of the `parser` group, then the call passes
// QVL_SIGNATURE first and the method's own arguments unchanged. The OMStored methods also pass
// `*this`; the OMNode ones pass no receiver, only their arguments. Nothing here writes `success`
// or `result` itself, so their values after a call depend on the operation.
void OMStored::parseExpression_yielding(const TaskPtr& task, bool& success,
                                        const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                                        ParseType parseType) {
    QVL_NODE_OPERATION(operation, parser, parseExpression)
    operation(QVL_SIGNATURE, *this, task, success, inputStream, nestLevel, parseType);
}

// The operand and both stacks are the caller's own objects, taken by non-const reference; this
// layer makes no copy of them and restores nothing after a failure.
void OMStored::pushOperandOnStack_yielding(const TaskPtr& task, bool& success, OMNodePtr& operand,
                                           std::vector<UnOp>& unOpStack, std::vector<OMNodePtr>& operandStack) {
    QVL_NODE_OPERATION(operation, parser, pushOperandOnStack)
    operation(QVL_SIGNATURE, *this, task, success, operand, unOpStack, operandStack);
}

void OMStored::parseChars_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>& stream,
                                   const std::string& chars) {
    QVL_NODE_OPERATION(operation, parser, parseChars)
    operation(QVL_SIGNATURE, *this, task, success, stream, chars);
}

void OMStored::parseKeyword_yielding(const TaskPtr& task, bool& success, const std::shared_ptr<InputStream>& stream,
                                     const std::string& keyword) {
    QVL_NODE_OPERATION(operation, parser, parseKeyword)
    operation(QVL_SIGNATURE, *this, task, success, stream, keyword);
}

void OMStored::parseExpressionList_yielding(const TaskPtr& task, bool& success,
                                            const std::shared_ptr<InputStream>& inputStream) {
    QVL_NODE_OPERATION(operation, parser, parseExpressionList)
    operation(QVL_SIGNATURE, *this, task, success, inputStream);
}

// Unlike the other parse entry points this one takes no stream, so the operation has only the
// node, the task and the scope from which to reach its input.
void OMStored::parseAndEvalStream_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope) {
    QVL_NODE_OPERATION(operation, parser, parseAndEvalStream)
    operation(QVL_SIGNATURE, *this, task, success, scope);
}

void OMNode::registerBinaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, BinOp op, OMNodePtr& node1,
                                              const OMNodePtr& node2) {
    QVL_NODE_OPERATION(operation, parser, registerBinary)
    operation(QVL_SIGNATURE, task, result, op, node1, node2);
}

// The order of the nodes carries meaning and must be kept: `node1` is the condition, for
// TernOp::IF_ELSE as for TernOp::CONDITIONAL.
void OMNode::registerTernaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, TernOp op,
                                               const OMNodePtr& node1, const OMNodePtr& node2,
                                               const OMNodePtr& node3) {
    QVL_NODE_OPERATION(operation, parser, registerTernary)
    operation(QVL_SIGNATURE, task, result, op, node1, node2, node3);
}

// The two overloads differ only in how the function is given, so each needs a table entry of its
// own: this one passes the name as text, the other a `Token` such as Token::_length.
void OMNode::registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr& parent,
                                                const std::string& name, const OMArgList& arguments) {
    QVL_NODE_OPERATION(operation, parser, registerFunctionByName)
    operation(QVL_SIGNATURE, task, result, parent, name, arguments);
}

void OMNode::registerFunctionOperation_yielding(const TaskPtr& task, OMNodePtr& result, const OMNodePtr& parent,
                                                Token token, const OMArgList& arguments) {
    QVL_NODE_OPERATION(operation, parser, registerFunctionByToken)
    operation(QVL_SIGNATURE, task, result, parent, token, arguments);
}

void OMNode::registerUnaryOperation_yielding(const TaskPtr& task, OMNodePtr& result, UnOp op,
                                             const OMNodePtr& node) {
    QVL_NODE_OPERATION(operation, parser, registerUnary)
    operation(QVL_SIGNATURE, task, result, op, node);
}

// No operand or parent goes along: the token alone tells the operation which word to register.
void OMNode::registerKeywordOperation_yielding(const TaskPtr& task, OMNodePtr& result, Token token) {
    QVL_NODE_OPERATION(operation, parser, registerKeyword)
    operation(QVL_SIGNATURE, task, result, token);
}

} // namespace Qvl
