// The operations of the parser and of the evaluator that the node classes host as members: a table of plain
// function pointers that the parser and the evaluator fill in, so that the members stay thin entry points here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class InputStream;
class OMNode;
enum class ParseType : uint32_t;

// Each operation takes first the signature of the member it stands for, the text its log lines and failed
// checks print, so that a moved body logs as the member did. The coordinator installs both tables when the
// program starts, before main() runs; a member called before then logs an error and does nothing.
class NodeOperations {
public:
    // The text a member logs when its operation is not installed.
    static constexpr const char* NOT_INSTALLED_TEXT = "the node operation is not installed";

    // The parser's: one expression, the push of an operand, the two matchers, the statement list of a
    // stream, the read-evaluate-print loop, and the registration of the operators it reads.
    struct Parser {
        void (*parseExpression)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                                const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                                ParseType parseType) = nullptr;
        void (*pushOperandOnStack)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                                   OMNodePtr& operand, std::vector<UnOp>& unOpStack,
                                   std::vector<OMNodePtr>& operandStack) = nullptr;
        void (*parseChars)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                           const std::shared_ptr<InputStream>& stream, const std::string& chars) = nullptr;
        void (*parseKeyword)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                             const std::shared_ptr<InputStream>& stream, const std::string& keyword) = nullptr;
        void (*parseExpressionList)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                                    const std::shared_ptr<InputStream>& inputStream) = nullptr;
        void (*parseAndEvalStream)(const char* signature, OMStored& node, const TaskPtr& task, bool& success,
                                   const OMScopePtr& scope) = nullptr;
        void (*registerBinary)(const char* signature, const TaskPtr& task, OMNodePtr& result, BinOp op,
                               OMNodePtr& node1, const OMNodePtr& node2) = nullptr;
        void (*registerTernary)(const char* signature, const TaskPtr& task, OMNodePtr& result, TernOp op,
                                const OMNodePtr& node1, const OMNodePtr& node2, const OMNodePtr& node3) = nullptr;
        void (*registerUnary)(const char* signature, const TaskPtr& task, OMNodePtr& result, UnOp op,
                              const OMNodePtr& node) = nullptr;
        void (*registerKeyword)(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                Token token) = nullptr;
        void (*registerFunctionByName)(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                       const OMNodePtr& parent, const std::string& name,
                                       const OMArgList& arguments) = nullptr;
        void (*registerFunctionByToken)(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                        const OMNodePtr& parent, Token token, const OMArgList& arguments) = nullptr;
    };

    // The evaluator's: a stored node's value, the call of a Function node, the run of a script file, the
    // resolution of nodes and argument lists, and the predicates and return wrappers that read expressions.
    struct Evaluator {
        void (*evalStored)(const char* signature, OMStored& node, const TaskPtr& task, OMNodePtr& result,
                           const OMScopePtr& scope, HandleReturnValue handleReturnValue) = nullptr;
        void (*callNodeAsFunction)(const char* signature, OMStored& node, const TaskPtr& task, OMNodePtr& result,
                                   bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                   const OMScopePtr& scope) = nullptr;
        void (*evalScript)(const char* signature, const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                           const std::string& scriptFilePath, HandleReturnValue handleReturnValue,
                           ScriptFileStage* stage) = nullptr;
        void (*getResolvedNode)(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                AccessType accessType, const OMNodePtr& node, const OMScopePtr& scope,
                                ScriptPhase phase, HandleReturnValue handleReturnValue) = nullptr;
        bool (*resolvesAtOnce)(const IOMNode& node, const OMScopePtr& scope) = nullptr;
        void (*resolveArgumentList)(const char* signature, const TaskPtr& task, OMArgList& resolvedList,
                                    AccessType accessType, const OMArgList& unresolvedList, bool& allResolved,
                                    const OMScopePtr& scope, ScriptPhase phase) = nullptr;
        OMNodePtr (*detachLiteral)(const OMNodePtr& value, const OMNodePtr& source) = nullptr;
        bool (*isKeyword)(const OMNode& node) = nullptr;
        bool (*isKeywordToken)(const OMNode& node, Token token) = nullptr;
        bool (*isLValue)(const char* signature, const OMNode& node) = nullptr;
        bool (*isResolved)(const OMNode& node, ScriptPhase phase) = nullptr;
        bool (*isWrappedReturnValue)(const OMNode& node) = nullptr;
        OMNodePtr (*unwrapReturnValue)(const char* signature, OMNode& node) = nullptr;
        std::shared_ptr<OMStored> (*wrapReturnValue)(const char* signature, OMNode& node) = nullptr;
    };

    // Logs NOT_INSTALLED_TEXT under the member's signature (the member then does nothing).
    [[gnu::cold]] static void reportNotInstalled(const char* file, int line, const char* signature);

    static const Parser& parser() { return sParser; }
    static const Evaluator& evaluator() { return sEvaluator; }
    static void installParser(const Parser& operations) { sParser = operations; }
    static void installEvaluator(const Evaluator& operations) { sEvaluator = operations; }

private:
    static Parser sParser;
    static Evaluator sEvaluator;
};

// Empty until installed; zero-initialised before any constructor runs.
inline NodeOperations::Parser NodeOperations::sParser{};
inline NodeOperations::Evaluator NodeOperations::sEvaluator{};

} // namespace Qvl

// In a member's entry point: declares `var` as the operation `name` of the table `table` (parser or evaluator);
// when it is not installed, logs an error under the member's signature and returns the member's `...` (nothing
// for a void member).
#define QVL_NODE_OPERATION(var, table, name, ...)                                        \
    const auto var = ::Qvl::NodeOperations::table().name;                               \
    if (!var) {                                                                          \
        ::Qvl::NodeOperations::reportNotInstalled(__FILE__, __LINE__, QVL_SIGNATURE);    \
        return __VA_ARGS__;                                                              \
    }
