// A class test: the self-test of one program class, keyed by that class's type name. Its classTest checks
// the class as a whole when the test runs; its objectTest checks one live object, and Object::test finds
// it through getClassTest.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "QvlObject/QvlIObject.h"
#include "QvlTest/QvlTest.h"

namespace Qvl {

class ClassTest : public virtual Test {
public:
    explicit ClassTest(const std::string& classTypeName) : fClassTypeName(classTypeName) {}

    // The checks of the class as a whole; true when they pass.
    virtual bool classTest() = 0;
    // The type name of the tested class.
    virtual std::string getClassTypeName() const { return fClassTypeName; }
    // The checks of one live object of the class; true when they pass.
    virtual bool objectTest(const std::shared_ptr<const IObject>& obj) = 0;
    // Runs classTest; the object checks run only on live objects or from a suite's own classTest.
    bool test() override;

    // Enters the test under its class type name; a later test of the same name replaces the earlier one.
    static void registerClassTest(const std::shared_ptr<ClassTest>& test);
    // The class test registered for the type name; an empty handle, logged, when there is none.
    static std::shared_ptr<ClassTest> getClassTest(const std::string& classTypeName);

    // Test support: forgets every registered class test.
    static void clearClassTestsForTests();

private:
    std::string fClassTypeName;

    static std::unordered_map<std::string, std::shared_ptr<ClassTest>> fClassTests;
};

} // namespace Qvl
