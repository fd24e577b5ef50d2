// Node builders, stand-ins and the call task of the default-node tests.
#include "OMNodeTestHelpers.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "QvlNode/QvlFunctionSignature.h"
#include "QvlObject/QvlGUID.h"

namespace QvlNodeTesting {

using namespace Qvl;

// The script error log is process state: every test starts with it off and unnamed.
[[maybe_unused]] static const bool registered = QvlTesting::addResetHook([] {
    // Both settings are static, so without this reset a test that enables the log would leave it
    // on, and its file name set, for the tests after it.
    OMNode::setLogScriptError(false);
    OMNode::setScriptErrorLogFile("");
});

StoredPtr makeInt(int64_t value) { return OMStored::factory(value); }
// A Float node even for NaN (the double factory makes a NaN node from NaN).
StoredPtr makeFloat(double value) {
    StoredPtr node = OMStored::undefinedFactory();
    node->set(value);
    return node;
}
StoredPtr makeString(const std::string& value) { return OMStored::factory(value); }
StoredPtr makeBool(bool value) { return OMStored::factory(value); }

StoredPtr makeArray(const std::vector<OMNodePtr>& children) {
    StoredPtr node = OMStored::arrayFactory();
    // The array holds the child node itself, not a copy. Tests rely on this to share one child
    // between two places or to push an array into itself.
    for (const OMNodePtr& child : children) node->push(child);
    return node;
}

StoredPtr makeMap(const std::vector<std::pair<std::string, OMNodePtr>>& entries) {
    StoredPtr node = OMStored::mapFactory();
    // Writes straight into the underlying map and so goes past the setters and their check against
    // storing a node in itself. A repeated key replaces the earlier entry.
    for (const auto& [key, child] : entries) (*node->getMap())[key] = child;
    return node;
}

StoredPtr makeFunction(const std::string& name, const std::vector<std::string>& parameters,
                       const std::string& body) {
    std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    // The name takes the first slot and the real parameters follow: add(a, b) is stored as "add",
    // "a", "b". An empty name must be added too, or the first parameter would be read as the name.
    signature->addParameter(name);
    for (const std::string& parameter : parameters) signature->addParameter(parameter);
    return OMStored::factory(signature, std::make_shared<FakeExpression>(body, 8));
}

StoredPtr makeExpressionNode(const std::string& text, uint32_t kind) {
    return OMStored::factory(std::shared_ptr<OMExpression>(std::make_shared<FakeExpression>(text, kind)));
}

std::vector<StoredPtr> oneOfEveryType() {
    StoredPtr guid = OMStored::undefinedFactory();
    guid->setGUID(GUIDClass::factoryFromString("0123456789ABCDEF0123456789ABCDEF"));
    // Tests pick entries by position, such as [7] for the empty array and [13] for the GUID, so
    // the order here must not change.
    return {OMStored::undefinedFactory(),
            OMStored::nullFactory(),
            makeBool(true),
            OMStored::dateFactory(0),
            makeInt(5),
            makeFloat(0.5),
            makeString("x"),
            OMStored::arrayFactory(),
            OMStored::mapFactory(),
            makeExpressionNode("a + 1"),
            OMStored::errorFactory(),
            makeFunction("f", {}, "1"),
            OMStored::nanFactory(),
            guid};
}

void FakeExpression::get_yielding(const TaskPtr&, OMNodePtr& result, AccessType accessType, const OMScopePtr&,
                                  ScriptPhase phase) const {
    ++getCalls;
    seenAccessType = accessType;
    seenPhase = phase;
    // Finishes within one call and keeps no frame on the task. The result is overwritten even when
    // value is empty.
    result = value;
}

void FakeExpression::set_yielding(const TaskPtr&, bool& success, OMNodePtr& newValue, const OMScopePtr&,
                                  ScriptPhase) {
    assigned = newValue;
    // An empty value is still recorded in assigned but reported as a failure.
    success = newValue != nullptr;
}

int CallTask::run(const Body& body, int64_t budget) {
    // The task must be owned by a shared pointer before it runs, since timeslice() calls
    // shared_from_this().
    auto task = std::make_shared<CallTask>(body);
    Task::registerTask(task);
    int slices = 0;
    // The cap ends the loop for a body that would otherwise go on without completing.
    while (!task->isTaskCompleted() && slices < 100000) {
        task->runTimeslice(budget);
        ++slices;
    }
    return slices;
}

Qvl::OMNodePtr registerBinary(Qvl::BinOp op, Qvl::OMNodePtr node1, const Qvl::OMNodePtr& node2, int64_t budget) {
    Qvl::OMNodePtr result = makeInt(-1);
    // node1 is this function's own copy, captured by reference: a change the operation makes to
    // the handle lasts across slices but does not reach the caller.
    CallTask::run([&](const Qvl::TaskPtr& task) {
        Qvl::OMNode::registerBinaryOperation_yielding(task, result, op, node1, node2);
    }, budget);
    return result;
}

Qvl::OMNodePtr registerTernary(Qvl::TernOp op, const Qvl::OMNodePtr& node1, const Qvl::OMNodePtr& node2,
                               const Qvl::OMNodePtr& node3) {
    Qvl::OMNodePtr result = makeInt(-1);
    CallTask::run([&](const Qvl::TaskPtr& task) {
        Qvl::OMNode::registerTernaryOperation_yielding(task, result, op, node1, node2, node3);
    }, 0);
    return result;
}

Qvl::OMNodePtr registerUnary(Qvl::UnOp op, const Qvl::OMNodePtr& node) {
    Qvl::OMNodePtr result = makeInt(-1);
    CallTask::run([&](const Qvl::TaskPtr& task) {
        Qvl::OMNode::registerUnaryOperation_yielding(task, result, op, node);
    }, 0);
    return result;
}

std::string NodeTest::scriptErrorLog() const {
    // Binary mode keeps line ends as written. If the file cannot be opened, nothing is copied and
    // the text stays empty.
    std::ifstream in(logPath(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace QvlNodeTesting
