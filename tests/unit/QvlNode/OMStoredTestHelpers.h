// Helpers for the stored-node tests: running a resumable operation in a task, building small trees and
// reading the script error log.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlOMStored.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlTestFixture.h"

namespace QvlStoredTesting {

using Qvl::OMNodePtr;
using Qvl::OMStored;
using Qvl::OMType;
using StoredPtr = std::shared_ptr<OMStored>;

// The node behind a handle, to compare identities in assertions.
inline const Qvl::IOMNode* raw(const OMNodePtr& node) { return node.get(); }
inline const Qvl::IOMNode* raw(const StoredPtr& node) { return node.get(); }

// Runs `op` in the first slice of a new task and lets the task run until it has completed.
inline void runInTask(const std::function<void(const Qvl::TaskPtr&)>& op) {
    auto task = QvlTaskTesting::TestTask::create(
        [&op](const QvlTaskTesting::TaskPtr& self, QvlTaskTesting::TestTask&) { op(self); });
    task->runToCompletion();
}

// An Array node over Int nodes with the given values.
inline StoredPtr intArray(const std::vector<int64_t>& values) {
    StoredPtr array = OMStored::arrayFactory();
    for (int64_t value : values) array->push(OMStored::factory(value));
    return array;
}

// The Int payloads of an Array's elements, -999 for an element that is no Int.
inline std::vector<int64_t> intsOf(const Qvl::IOMNode& array) {
    std::vector<int64_t> values;
    for (auto it = array.getNodeIterator(); !it->atEnd(); ++(*it)) {
        const OMNodePtr child = **it;
        values.push_back(child && child->getType() == OMType::Int ? child->getInt() : -999);
    }
    return values;
}

class StoredTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        QvlTesting::Fixture::SetUp();
        fCountAtStart = OMStored::getOMStoredCount();
        Qvl::OMNode::setScriptErrorLogFile(tempDir() + "script-errors.log");
        Qvl::OMNode::setLogScriptError(true);
    }
    void TearDown() override {
        Qvl::OMNode::setLogScriptError(false);
        Qvl::OMNode::setScriptErrorLogFile("");
        QvlTesting::Fixture::TearDown();
    }
    // The lines written to the script error log so far.
    std::vector<std::string> scriptErrors() const;
    // Live stored nodes made since SetUp and not yet released.
    int64_t nodesMadeSinceSetUp() const { return OMStored::getOMStoredCount() - fCountAtStart; }

private:
    int64_t fCountAtStart = 0;
};

inline std::vector<std::string> StoredTest::scriptErrors() const {
    std::vector<std::string> lines;
    std::FILE* file = std::fopen((tempDir() + "script-errors.log").c_str(), "r");
    if (!file) return lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    std::fclose(file);
    return lines;
}

} // namespace QvlStoredTesting
