// The script parser's operations on stored value nodes: one expression, the push of an operand with its prefix
// operators, the two matchers, the statement list of a stream, the read-evaluate-print loop and the
// registration of the operators it reads. The node's members of the same names call them through the node
// operations table.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlNodeOperations.h"

namespace Qvl {

struct ParseFrame;
enum class ParseEnd : uint8_t;

class StoredParser {
public:
    // The table the coordinator installs.
    static NodeOperations::Parser operations();

private:
    // Each takes the signature of the member it stands for (the text its log lines print) and the node the
    // member was called on, then the member's own parameters.
    static void parseExpression(const char* signature, OMStored& self, const TaskPtr& task, bool& succeeded,
                                const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                                ParseType parseType);
    // One expression, as parseExpression, nested in the parse of `enclosing` (null for a statement of its
    // own); `end` tells how it ended.
    static void parseNested(const char* signature, OMStored& self, const TaskPtr& task, bool& succeeded,
                            ParseEnd& end, const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                            ParseType parseType, const ParseFrame* enclosing);
    static void pushOperandOnStack(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                   OMNodePtr& operand, std::vector<UnOp>& unOpStack,
                                   std::vector<OMNodePtr>& operandStack);
    static void parseChars(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                           const std::shared_ptr<InputStream>& stream, const std::string& chars);
    static void parseKeyword(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                             const std::shared_ptr<InputStream>& stream, const std::string& keyword);
    static void parseExpressionList(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                    const std::shared_ptr<InputStream>& inputStream);
    static void parseAndEvalStream(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                   const OMScopePtr& scope);
    static void registerBinary(const char* signature, const TaskPtr& task, OMNodePtr& result, BinOp op,
                               OMNodePtr& node1, const OMNodePtr& node2);
    static void registerTernary(const char* signature, const TaskPtr& task, OMNodePtr& result, TernOp op,
                                const OMNodePtr& node1, const OMNodePtr& node2, const OMNodePtr& node3);
    static void registerUnary(const char* signature, const TaskPtr& task, OMNodePtr& result, UnOp op,
                              const OMNodePtr& node);
    static void registerKeyword(const char* signature, const TaskPtr& task, OMNodePtr& result, Token token);
    static void registerFunctionByName(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                       const OMNodePtr& parent, const std::string& name,
                                       const OMArgList& arguments);
    static void registerFunctionByToken(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                        const OMNodePtr& parent, Token token, const OMArgList& arguments);
};

} // namespace Qvl
