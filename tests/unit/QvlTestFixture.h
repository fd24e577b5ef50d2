// Test fixture shared by the unit tests: isolated folders, TZ=UTC, reset static state, captured log lines.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QvlTesting {

// Registers a function that puts some static state back to its start value; every fixture SetUp runs all.
// Use at namespace scope in a test file: `static const bool reg = QvlTesting::addResetHook(&X::reset);`
bool addResetHook(std::function<void()> hook);

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program-log lines seen since SetUp (time stamp included, no line feed).
    static const std::vector<std::string>& logLines();
    static void clearLogLines();
    // True when a captured line contains `text`.
    static bool logged(const std::string& text);
    // Number of captured lines containing `text`.
    static size_t loggedCount(const std::string& text);

    // The private temporary folder of this test, ending with '/'.
    const std::string& tempDir() const { return fTempDir; }
    // Writes a file below tempDir() (parent folders are created) and returns its full path.
    std::string writeFile(const std::string& relativePath, const std::string& content) const;

private:
    std::string fTempDir;
    std::vector<std::pair<std::string, std::string>> fSavedEnv;
    std::vector<std::string> fUnsetEnv;
};

} // namespace QvlTesting
