// The self-test of Event: an event named "null" carrying a string value passes the object checks.
#pragma once
#include <memory>
#include <string>

#include "QvlData/QvlDataTest_abstract.h"

namespace Qvl {

class EventTest : public virtual DataTest_abstract {
public:
    static const std::string TYPENAME;
    static const std::string CLASS_TYPENAME;
    static std::shared_ptr<Test> factory();

    EventTest() : ClassTest(CLASS_TYPENAME) {}

    std::string getName() const override { return TYPENAME; }
    bool classTest() override;
    // The common object checks and the event's own; an event is not put through the serializer round trip.
    bool objectTest(const std::shared_ptr<const IObject>& eventObj) override;

    bool classTest_verifyTypeNames();
    bool classTest_factory();
};

} // namespace Qvl
