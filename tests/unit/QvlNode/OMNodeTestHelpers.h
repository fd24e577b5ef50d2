// Helpers for the default-node tests: node builders, a node of its own class (not a stored node), an
// expression stand-in, and a task that runs one resumable call.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlTask.h"
#include "QvlTestFixture.h"

namespace QvlNodeTesting {

using Qvl::OMNodePtr;
using Qvl::OMStored;
using Qvl::OMType;
using StoredPtr = std::shared_ptr<OMStored>;

StoredPtr makeInt(int64_t value);
StoredPtr makeFloat(double value);
StoredPtr makeString(const std::string& value);
StoredPtr makeBool(bool value);
StoredPtr makeArray(const std::vector<OMNodePtr>& children);
StoredPtr makeMap(const std::vector<std::pair<std::string, OMNodePtr>>& entries);
// A Function node with the given name (empty for an anonymous one), parameters and body text.
StoredPtr makeFunction(const std::string& name, const std::vector<std::string>& parameters,
                       const std::string& body);
StoredPtr makeExpressionNode(const std::string& text, uint32_t kind = 8);
// One node of every type code, 1 to 14, in code order.
std::vector<StoredPtr> oneOfEveryType();

// An expression that knows its text, kind and hash, and records how it was evaluated and assigned.
class FakeExpression : public Qvl::OMExpression {
public:
    FakeExpression(std::string text, uint32_t kind, uint64_t hash = 4711)
        : fText(std::move(text)), fKind(kind), fHashValue(hash) {}
    void get_yielding(const Qvl::TaskPtr& task, OMNodePtr& result, Qvl::AccessType accessType,
                      const Qvl::OMScopePtr& scope, Qvl::ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<Qvl::FunctionSignature>&, bool&) const override { return true; }
    void set_yielding(const Qvl::TaskPtr& task, bool& success, OMNodePtr& value, const Qvl::OMScopePtr& scope,
                      Qvl::ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return fKind; }
    uint64_t hash() const override { return fHashValue; }
    std::string toString() const override { return fText; }
    bool operator==(const Qvl::OMExpression& other) const override { return toString() == other.toString(); }
    bool operator<(const Qvl::OMExpression& other) const override { return toString() < other.toString(); }

    // What the last get saw, and the value it hands out (none when empty).
    mutable Qvl::AccessType seenAccessType = Qvl::AccessType::SET;
    mutable Qvl::ScriptPhase seenPhase = Qvl::ScriptPhase::PARSE;
    mutable int getCalls = 0;
    OMNodePtr value;
    // What the last set received.
    OMNodePtr assigned;

private:
    std::string fText;
    uint32_t fKind;
    uint64_t fHashValue;
};

// A node of its own class, as a view node of another subsystem would be: it reports a fixed type and
// payload, holds no values of its own and has no children.
class PlainNode : public Qvl::OMNode {
public:
    explicit PlainNode(OMType type = OMType::Undefined, std::string text = {}) : fType(type), fText(std::move(text)) {}
    static std::shared_ptr<PlainNode> create(OMType type = OMType::Undefined, std::string text = {}) {
        return std::make_shared<PlainNode>(type, std::move(text));
    }
    OMType getType() const override { return fType; }
    std::string getString() const override { return fText; }
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return nullptr; }

private:
    OMType fType;
    std::string fText;
};

// Runs `body` as the one resumable call of a task. With budget 0 every slice ends after one step of each
// operation, which exercises suspension and resumption; -2 runs to completion.
class CallTask : public Qvl::Task {
public:
    using Body = std::function<void(const Qvl::TaskPtr& task)>;
    explicit CallTask(Body body) : Task(NO_TIMEOUT, nullptr), fBody(std::move(body)) {}
    void timeslice() override { fBody(shared_from_this()); }
    size_t frameCount() const { return fFunctionStates.size(); }

    // Runs the body to its end, slice by slice with the given budget; returns the number of slices.
    static int run(const Body& body, int64_t budget = RUN_TO_COMPLETION);

private:
    Body fBody;
};

// The registrations the parser makes, run in slices of `budget` (0: one step per slice, so that every
// suspension is taken). Each starts from a sentinel result (Int -1), so that a registration that leaves its
// result untouched shows; the registered node comes back, empty when the registration gives none.
Qvl::OMNodePtr registerBinary(Qvl::BinOp op, Qvl::OMNodePtr node1, const Qvl::OMNodePtr& node2, int64_t budget = 0);
Qvl::OMNodePtr registerTernary(Qvl::TernOp op, const Qvl::OMNodePtr& node1, const Qvl::OMNodePtr& node2,
                               const Qvl::OMNodePtr& node3);
Qvl::OMNodePtr registerUnary(Qvl::UnOp op, const Qvl::OMNodePtr& node);

class NodeTest : public QvlTesting::Fixture {
protected:
    // A file below the test's temporary folder, for the script error log.
    std::string logPath() const { return tempDir() + "script-errors.log"; }
    void enableScriptErrorLog() const {
        Qvl::OMNode::setLogScriptError(true);
        Qvl::OMNode::setScriptErrorLogFile(logPath());
    }
    // The content of the script error log file, empty when there is none.
    std::string scriptErrorLog() const;
    // The id the next task will get; every task made before it has a smaller one.
    static uint64_t nextTaskId() { return std::make_shared<CallTask>([](const Qvl::TaskPtr&) {})->getTaskId(); }
    // True when no task with an id in [from, to) is registered any more.
    static bool noneRegistered(uint64_t from, uint64_t to) {
        for (uint64_t id = from; id < to; ++id) {
            if (Qvl::Task::getTaskById(id)) return false;
        }
        return true;
    }
};

} // namespace QvlNodeTesting
