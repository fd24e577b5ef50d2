// Test fixture shared by the unit tests: isolated folders, TZ=UTC, reset static state, captured log lines.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace QvlTesting {

// The size of a stress test: the full size in the ordinary build, the smaller one in the sanitizer build
// (QVL_SANITIZE), where every step costs several times as much and the stack frames are larger, so that a
// fault the test is there to catch (a deep recursion, a quadratic walk) still shows at the smaller size.
constexpr size_t stressSize(size_t full, size_t underSanitizers) {
#ifdef QVL_SANITIZE
    (void)full;
    return underSanitizers;
#else
    (void)underSanitizers;
    return full;
#endif
}

// A time-out that a test lets fire (a remote request's silence, an eval's wait): what the server does before it
// (start the script, write its first line) takes far less, also on a loaded machine (two cores shared with busy
// loops) and under the sanitizers; a test that waits for it runs that much longer.
inline constexpr std::chrono::milliseconds kFiringTimeOut {stressSize(1500, 2000)};

// The text `piece` written `count` times over.
inline std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Registers a function that puts some static state back to its start value; every fixture SetUp runs all.
// Use at namespace scope in a test file: `static const bool reg = QvlTesting::addResetHook(&X::reset);`
bool addResetHook(std::function<void()> hook);

// A path below the folder `base` (ending with '/') exactly `length` characters long, made of segments of at
// most 60 characters; nothing is made on disk.
inline std::string pathOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        const size_t left = length - path.size();
        // A segment leaves at least two characters over, or none: a separator and one more.
        const size_t segment = left <= 60 ? left : (left - 60 >= 2 ? 60 : 58);
        path.append(segment, 'p');
        if (path.size() < length) path += '/';
    }
    return path;
}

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
