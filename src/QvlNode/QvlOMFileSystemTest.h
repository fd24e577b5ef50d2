// The self-test of the file-system view: nodes over the home folder and the user data folder, their folder
// listings, a pattern path down to the log folder, and the attributes of a file.
#pragma once
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

// One plain test; it writes nothing and demands that no file-system node and no stored node outlives it.
class OMFileSystemTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;

    // The node over the home folder has attributes.
    bool test_factory();
    // The user data folder's listing reaches the log folder, and every entry has a name and a file flag; a
    // ".profile" there has the size, contents and text of the file itself.
    bool test_functionality();
};

} // namespace Qvl
