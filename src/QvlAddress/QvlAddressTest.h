// The self-test of the address layer as a whole: addresses of every class built through their factories and
// from URL text, how each prints as a URL, what the URL reader makes of each form (class, index path, tail),
// which addresses compare equal, and which resolve, to which GUIDs.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class GUIDClass;
class IObject;

class AddressTest : public virtual Test {
public:
    static const std::string TYPENAME;
    // The host of the remote addresses: a name this machine never registers as its own.
    static const std::string EXAMPLE_REMOTE_HOST;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
    bool test_addressConversions();

private:
    // The checks the conversions are made of; each logs nothing of its own, the caller's check does.
    static bool isSelfEqual(const std::shared_ptr<const IObject>& address);
    static bool printsAs(const std::shared_ptr<const IObject>& address, const std::string& url);
    // The address read from the URL, when it is one and the tail read is `expectedTail`; empty otherwise.
    static std::shared_ptr<IObject> parsedWithTail(const std::string& url, const std::string& expectedTail);
    static bool isEqual(const std::shared_ptr<const IObject>& left, const std::shared_ptr<const IObject>& right);
    // Whether a resolved address's two GUIDs are the same objects as the expected address's.
    static bool hasGUIDsOf(const std::shared_ptr<const IObject>& resolvedAddress,
                           const std::shared_ptr<const IObject>& expected);
    static bool resolvesToGUIDsOf(const std::shared_ptr<const IObject>& address,
                                  const std::shared_ptr<const IObject>& expected);
    static bool resolvesToItself(const std::shared_ptr<const IObject>& address);
    static bool doesNotResolve(const std::shared_ptr<const IObject>& address);
};

} // namespace Qvl
