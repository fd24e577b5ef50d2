// Fuzz target: serialized data read from outside text. No input may crash the reader or leave an object
// behind; data read from the whole text is written and read again. What the two reads made is compared by value: a
// node of the object model reads back as the same value (numbers bit for bit, NaN as NaN), and every value writes
// again to the same text, unless it holds a program, which may print in a form that reads back as another program
// of the same meaning and only has to read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlPath/QvlDataOM.h"
#include "QvlFuzzSupport.h"
#include "QvlObject/QvlObject.h"
#include "QvlSameValue.h"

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
            const std::string rewritten = Qvl::Data_abstract::serializeToStr(again);
            const auto node = std::dynamic_pointer_cast<Qvl::DataOM>(read);
            const Qvl::OMNodePtr value = node ? node->getOMNode() : nullptr;
            if (value && Qvl::DataOM::holdsProgram(*value)) {
                bool thirdWhole = false;
                QvlFuzz::require(Qvl::Data_abstract::deserializeFromStr(rewritten, nullptr, thirdWhole) != nullptr &&
                                     thirdWhole,
                                 "a rewritten program reads again");
            } else {
                if (value) {
                    const auto nodeAgain = std::dynamic_pointer_cast<Qvl::DataOM>(again);
                    const Qvl::OMNodePtr valueAgain = nodeAgain ? nodeAgain->getOMNode() : nullptr;
                    QvlFuzz::require(valueAgain && QvlFuzz::sameValue(*value, *valueAgain),
                                     "a value written and read back is the same value");
                }
                QvlFuzz::require(rewritten == written, "written data read and written again gives the same text");
            }
        }
    }
    QvlFuzz::require(Qvl::Object::getObjectCount() == objectsBefore, "no object is left behind");
    return 0;
}
