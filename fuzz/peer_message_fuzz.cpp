// Fuzz target: a message read from another process's text. No input may crash the reader or leave an
// object behind; an accepted message written and read again equals itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlFuzzSupport.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp();
    (void)ready;
    const uint64_t objectsBefore = Qvl::Object::getObjectCount();
    {
        std::shared_ptr<Qvl::IObject> message =
            Qvl::Message::deserializeFromPeerStr(std::string(reinterpret_cast<const char*>(data), size));
        if (message) {
            QvlFuzz::require(std::dynamic_pointer_cast<Qvl::Message>(message) != nullptr, "only messages are made");
            std::shared_ptr<Qvl::IObject> again =
                Qvl::Message::deserializeFromPeerStr(Qvl::Data_abstract::serializeToStr(message));
            QvlFuzz::require(again != nullptr, "an accepted message reads again");
            QvlFuzz::require(*again == *message, "an accepted message reads again as itself");
        }
    }
    QvlFuzz::require(Qvl::Object::getObjectCount() == objectsBefore, "no object is left behind");
    return 0;
}
