// Function signatures: the name entry, parameters in order and local variables once each.
#include <set>
#include <string>
#include <vector>

#include "QvlNode/QvlFunctionSignature.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::FunctionSignature;

// Each test builds fresh signatures through the factory and checks what addParameter and
// addLocalVariable return, log and keep. Parameters and local variables are held apart, so filling
// one leaves the other empty.
class FunctionSignatureTest : public QvlTesting::Fixture {};

TEST_F(FunctionSignatureTest, OnlyTheNameEntryMayBeEmpty) {
    const auto anonymous = FunctionSignature::factory();
    EXPECT_TRUE(anonymous->addParameter(""));
    // An empty name is accepted only while the list is empty. This second one is refused, logged
    // and not stored, so the final list holds a single "".
    EXPECT_FALSE(anonymous->addParameter(""));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fParameterList.empty() || ! parameter.empty()' evaluates to false"));
    EXPECT_TRUE(anonymous->addParameter("a"));
    EXPECT_TRUE(anonymous->addParameter("a"));  // a repeated name stays in the list
    EXPECT_EQ(anonymous->getParameterList(), (std::vector<std::string>{"", "a", "a"}));

    const auto named = FunctionSignature::factory();
    for (const char* name : {"f", "y", "x"}) EXPECT_TRUE(named->addParameter(name));
    EXPECT_EQ(named->getParameterList(), (std::vector<std::string>{"f", "y", "x"}));
}

TEST_F(FunctionSignatureTest, LocalVariablesAreKeptOnce) {
    const auto signature = FunctionSignature::factory();
    EXPECT_TRUE(signature->addLocalVariable("x"));
    // Adding a known name again still reports success; the set just does not grow. Only the empty
    // name is refused.
    EXPECT_TRUE(signature->addLocalVariable("x"));
    EXPECT_TRUE(signature->addLocalVariable("b"));
    EXPECT_FALSE(signature->addLocalVariable(""));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! localVariable.empty()' evaluates to false"));
    EXPECT_EQ(signature->getLocalVariables(), (std::set<std::string>{"b", "x"}));
    EXPECT_TRUE(signature->getParameterList().empty());
}

} // namespace
