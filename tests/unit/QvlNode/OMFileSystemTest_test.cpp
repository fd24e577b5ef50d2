// The file-system view self-test over real folders: the user data folder with and without the log folder and
// a ".profile" in every line-end form.
#include <gtest/gtest.h>

#include <string>

#include "QvlNode/QvlOMFileSystemTest.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlTestFixture.h"

namespace {

class OMFileSystemSuiteTest : public QvlTesting::Fixture {
protected:
    // The fixture's user data folder, relative to its temporary folder.
    std::string userData() const { return Qvl::Dirs::getUserDataPath().substr(tempDir().size()); }
};

TEST_F(OMFileSystemSuiteTest, AProfileInEveryFormPasses) {
    struct Case {
        const char* what;
        const char* profile;  // nullptr: no .profile
    };
    const Case cases[] = {
        {"no .profile", nullptr},
        {"LF", "export A=1\nexport B=2\n"},
        {"CR LF and a byte-order mark", "\xEF\xBB\xBF" "export A=1\r\nexport B=2\r\n"},
    };
    writeFile(userData() + "net.quorvalen/Logs/main.log", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.profile) writeFile(userData() + ".profile", c.profile);
        clearLogLines();
        EXPECT_TRUE(Qvl::OMFileSystemTest::factory()->run());
        EXPECT_FALSE(logged("ERROR"));
    }
}

TEST_F(OMFileSystemSuiteTest, WithoutTheLogFolderItFails) {
    writeFile(userData() + "net.quorvalen/SessionData/x.json", "{}");
    EXPECT_FALSE(Qvl::OMFileSystemTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'logsFileNode->getType() != OMType::Undefined' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'test_functionality()' evaluates to false"));
    EXPECT_TRUE(logged("test failed OMFileSystemTest"));
}

// The checks of a ".profile" entry run: one that is a folder is no file.
TEST_F(OMFileSystemSuiteTest, AProfileThatIsAFolderFails) {
    writeFile(userData() + "net.quorvalen/Logs/main.log", "");
    writeFile(userData() + ".profile/inner", "x");
    EXPECT_FALSE(Qvl::OMFileSystemTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'isFile' evaluates to false"));
}

} // namespace
