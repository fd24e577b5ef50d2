// The evaluator's operations on nodes: a stored node's value, the call of a Function node, the run of a script
// file, the resolution of nodes and argument lists, and the predicates and return wrappers that read
// expressions. The node's members of the same names call them through the node operations table.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlNodeOperations.h"

namespace Qvl {

class NodeEvaluator {
public:
    // The table the coordinator installs.
    static NodeOperations::Evaluator operations();

    // Those that log take first the signature of the member they stand for (the text their log lines print);
    // those of a member take the node it was called on, then the member's own parameters.
    static void evalStored(const char* signature, OMStored& self, const TaskPtr& task, OMNodePtr& result,
                           const OMScopePtr& scope, HandleReturnValue handleReturnValue);
    static void callNodeAsFunction(const char* signature, OMStored& self, const TaskPtr& task, OMNodePtr& result,
                                   bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments,
                                   const OMScopePtr& scope);
    static void evalScript(const char* signature, const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                           const std::string& scriptFilePath, HandleReturnValue handleReturnValue,
                           ScriptFileStage* stage);
    static void getResolvedNode(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                AccessType accessType, const OMNodePtr& node, const OMScopePtr& scope,
                                ScriptPhase phase, HandleReturnValue handleReturnValue);
    static bool resolvesAtOnce(const IOMNode& node, const OMScopePtr& scope);
    static void resolveArgumentList(const char* signature, const TaskPtr& task, OMArgList& resolvedList,
                                    AccessType accessType, const OMArgList& unresolvedList, bool& allResolved,
                                    const OMScopePtr& scope, ScriptPhase phase);
    static OMNodePtr detachLiteral(const OMNodePtr& value, const OMNodePtr& source);
    static bool isKeyword(const OMNode& self);
    static bool isKeywordToken(const OMNode& self, Token token);
    static bool isLValue(const char* signature, const OMNode& self);
    static bool isResolved(const OMNode& self, ScriptPhase phase);
    static bool isWrappedReturnValue(const OMNode& self);
    static OMNodePtr unwrapReturnValue(const char* signature, OMNode& self);
    static std::shared_ptr<OMStored> wrapReturnValue(const char* signature, OMNode& self);
};

} // namespace Qvl
