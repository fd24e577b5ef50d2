// The self-test of paths and folders: the path helpers on fixed examples, the special folders, scratch
// folders made, listed and removed under the temporary folder, and a message sent ten times through a
// named pipe whose proxy file lies in one of them.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

class DirsTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;
};

} // namespace Qvl
