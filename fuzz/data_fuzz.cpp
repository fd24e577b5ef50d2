// Fuzz target: serialized data read from outside text. No input may crash the reader or leave an object
// behind; data read from the whole text is written, read and written again to the same text (a node of the
// object model: to a text that reads again). Equal objects are not asked: two reads of a value that holds a
// program need not compare equal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlPath/QvlDataOM.h"
#include "QvlFuzzSupport.h"
#include "QvlObject/QvlObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp();
    (void)ready;
    const uint64_t objectsBefore = Qvl::Object::getObjectCount();
    {
        bool wholeTextRead = false;
        const std::shared_ptr<Qvl::IObject> read = Qvl::Data_abstract::deserializeFromStr(
            std::string(reinterpret_cast<const char*>(data), size), nullptr, wholeTextRead);
        if (read && wholeTextRead) {
            const std::string written = Qvl::Data_abstract::serializeToStr(read);
            bool againWhole = false;
            const std::shared_ptr<Qvl::IObject> again =
                Qvl::Data_abstract::deserializeFromStr(written, nullptr, againWhole);
            QvlFuzz::require(again != nullptr && againWhole, "written data reads again");
            // Every value but a node of the object model writes again to the same text. A node's text form
            // need not: a Float reads back as the product of its digits and a power of ten, which may differ
            // from the Float printed, and a program may print in a form that reads back as another program
            // of the same meaning. Its text only has to read again.
            const std::string rewritten = Qvl::Data_abstract::serializeToStr(again);
            if (!std::dynamic_pointer_cast<Qvl::DataOM>(read)) {
                QvlFuzz::require(rewritten == written, "written data read and written again gives the same text");
            } else if (rewritten != written) {
                bool thirdWhole = false;
                QvlFuzz::require(Qvl::Data_abstract::deserializeFromStr(rewritten, nullptr, thirdWhole) != nullptr &&
                                     thirdWhole,
                                 "a rewritten node reads again");
            }
        }
    }
    QvlFuzz::require(Qvl::Object::getObjectCount() == objectsBefore, "no object is left behind");
    return 0;
}
