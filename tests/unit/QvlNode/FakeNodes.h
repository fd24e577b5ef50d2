// Stand-ins for the stored-node tests: an expression with a fixed text and a node of another class than
// the stored node.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOMNode.h"

namespace QvlStoredTesting {

// An expression that only knows its text; enough to be held, shared and compared by identity.
class FakeExpression : public Qvl::OMExpression {
public:
    explicit FakeExpression(std::string text) : fText(std::move(text)) {}
    void get_yielding(const Qvl::TaskPtr&, Qvl::OMNodePtr& result, Qvl::AccessType, const Qvl::OMScopePtr&,
                      Qvl::ScriptPhase) const override {
        result.reset();
    }
    bool scanForLocalVariables(const std::shared_ptr<Qvl::FunctionSignature>&, bool&) const override { return true; }
    void set_yielding(const Qvl::TaskPtr&, bool& success, Qvl::OMNodePtr&, const Qvl::OMScopePtr&,
                      Qvl::ScriptPhase) override {
        success = false;
    }
    uint32_t getExpressionType() const override { return 7; }
    uint64_t hash() const override { return fText.size(); }
    std::string toString() const override { return fText; }
    bool operator==(const Qvl::OMExpression& other) const override { return toString() == other.toString(); }
    bool operator<(const Qvl::OMExpression& other) const override { return toString() < other.toString(); }

private:
    std::string fText;
};

// A node of its own class holding an Int, as a view node of another subsystem would.
class PlainIntNode : public Qvl::OMNode {
public:
    explicit PlainIntNode(int64_t value) : fValue(value) {}
    Qvl::OMType getType() const override { return Qvl::OMType::Int; }
    int64_t getInt() const override { return fValue; }
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return nullptr; }

private:
    int64_t fValue;
};

// A node of its own class that reports a type code outside the known ones.
class StrangeTypeNode : public Qvl::OMNode {
public:
    Qvl::OMType getType() const override { return static_cast<Qvl::OMType>(99); }
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return nullptr; }
};

// An Array of another class than the stored node: its children are walked only through its iterator.
class ListNode : public Qvl::OMNode {
public:
    explicit ListNode(std::vector<Qvl::OMNodePtr> children) : fChildren(std::move(children)) {}
    Qvl::OMType getType() const override { return Qvl::OMType::Array; }
    size_t getSize() const override { return fChildren.size(); }
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override {
        return std::make_shared<Iterator>(weak_from_this().lock(), fChildren);
    }

private:
    class Iterator : public Qvl::IOMNodeIterator {
    public:
        Iterator(Qvl::OMConstNodePtr container, const std::vector<Qvl::OMNodePtr>& children)
            : IOMNodeIterator(std::move(container)), fChildren(children) {}
        bool atEnd() const override { return fPosition >= fChildren.size(); }
        size_t getIndex() const override { return fPosition; }
        std::string getKey() const override { return std::to_string(fPosition); }
        IOMNodeIterator& operator++() override {
            ++fPosition;
            return *this;
        }
        Qvl::OMNodePtr operator*() const override { return atEnd() ? nullptr : fChildren[fPosition]; }

    private:
        const std::vector<Qvl::OMNodePtr>& fChildren;
        size_t fPosition = 0;
    };

    std::vector<Qvl::OMNodePtr> fChildren;
};

} // namespace QvlStoredTesting
