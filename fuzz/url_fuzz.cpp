// Fuzz target: the URL reader on any text. No input may crash it or leave an object behind, and what an
// address it made writes must read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlFuzzSupport.h"
#include "QvlObject/QvlObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp();
    (void)ready;
    const uint64_t objectsBefore = Qvl::Object::getObjectCount();
    {
        std::string tail;
        std::shared_ptr<Qvl::IObject> address =
            Qvl::Address_abstract::factoryFromURL(std::string(reinterpret_cast<const char*>(data), size), tail);
        if (auto written = std::dynamic_pointer_cast<Qvl::IAddress>(address)) {
            // A host that looks like a GUID reads back as the GUID form, which may name nothing: the text
            // written only has to read without harm.
            std::string secondTail;
            Qvl::Address_abstract::factoryFromURL(written->getAsURL(), secondTail);
            QvlFuzz::require(secondTail.empty(), "a written URL has no tail");
        }
    }
    QvlFuzz::require(Qvl::Object::getObjectCount() == objectsBefore, "no object is left behind");
    return 0;
}
