// The private folder of the sockets and the data folders: its verdict on what is found at a path under either
// rule, a folder made or the reason it cannot be, sockets bound, connected and removed through it at paths
// longer than a socket address holds, and the folder judged being the one used even when its path is taken over
// afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "QvlPlatform/QvlPlatformPrivateFolder.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace {

namespace fs = std::filesystem;
using Qvl::Platform::FolderSafety;
using Qvl::Platform::PrivateFolder;

class PlatformPrivateFolderTest : public QvlTesting::Fixture {
protected:
    // A folder path of 200 characters in the test's folder, over the 107 a socket address holds.
    std::string longFolder(const std::string& name) const {
        return QvlTesting::pathOfLength(tempDir() + name + "/", 200);
    }
    static bool makePrivate(const std::string& path) {
        std::error_code error;
        fs::create_directories(path, error);
        return !error && ::chmod(path.c_str(), 0700) == 0;
    }
};

TEST_F(PlatformPrivateFolderTest, VerdictOnWhatIsFoundAtTheFolderPath) {
    struct Case {
        const char* name;
        // Puts something at the path (the parents exist); false when it cannot.
        std::function<bool(const std::string&)> make;
        FolderSafety safety;
        int openError;
        bool needsRoot;
    };
    const Case cases[] = {
        {"private", [](const std::string& p) { return makePrivate(p); }, FolderSafety::Private, 0, false},
        {"private without read bit", [](const std::string& p) { return makePrivate(p) && ::chmod(p.c_str(), 0300) == 0; },
         FolderSafety::Private, 0, false},
        {"group bits", [](const std::string& p) { return makePrivate(p) && ::chmod(p.c_str(), 0750) == 0; },
         FolderSafety::OpenPermissions, 0, false},
        {"other bits", [](const std::string& p) { return makePrivate(p) && ::chmod(p.c_str(), 0701) == 0; },
         FolderSafety::OpenPermissions, 0, false},
        {"missing", [](const std::string&) { return true; }, FolderSafety::Missing, ENOENT, false},
        {"regular file", [](const std::string& p) { return ::close(::creat(p.c_str(), 0600)) == 0; },
         FolderSafety::NotAFolder, 0, false},
        {"symbolic link to a private folder",
         [](const std::string& p) { return makePrivate(p + "-real") && ::symlink((p + "-real").c_str(), p.c_str()) == 0; },
         FolderSafety::NotAFolder, 0, false},
        {"parent is a regular file",
         [](const std::string& p) {
             const std::string parent = fs::path(p).parent_path().string();
             fs::remove(parent);
             return ::close(::creat(parent.c_str(), 0600)) == 0;
         },
         FolderSafety::Unreachable, ENOTDIR, false},
        {"other owner", [](const std::string& p) { return makePrivate(p) && ::chown(p.c_str(), 65534, 65534) == 0; },
         FolderSafety::OtherOwner, 0, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !QvlTesting::canActAsAnotherUser()) continue;
        const std::string path = longFolder("case" + std::to_string(index++));
        ASSERT_GT(path.size(), Qvl::Platform::maxSocketPathLength());
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(c.make(path));
        PrivateFolder folder;
        // The folder's path is given with and without its trailing separator.
        EXPECT_EQ(folder.open(path + "/"), c.safety);
        EXPECT_EQ(folder.open(path), c.safety);
        EXPECT_EQ(folder.safety(), c.safety);
        EXPECT_EQ(folder.getOpenError(), c.openError);
        EXPECT_EQ(folder.isSymbolicLink(), std::string(c.name).find("symbolic") != std::string::npos);
        if (c.safety == FolderSafety::OpenPermissions) {
            EXPECT_NE(folder.getFoundMode() & 077, 0u);
        }
        if (c.safety == FolderSafety::OtherOwner) {
            EXPECT_EQ(folder.getFoundOwner(), 65534u);
        }
        // Nothing is bound in a folder that is not private.
        int fd = -1;
        ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(fd), 0);
        if (c.safety != FolderSafety::Private) {
            EXPECT_EQ(folder.bindSocket(fd, "x.sock"), EBADF);
        }
        Qvl::Platform::closeDescriptor(fd);
        // A folder without its read bit can be emptied again.
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, error);
    }
    // A path over the system's limit cannot be opened at all.
    PrivateFolder folder;
    EXPECT_EQ(folder.open(QvlTesting::pathOfLength(tempDir(), PATH_MAX + 10)), FolderSafety::Unreachable);
    EXPECT_EQ(folder.getOpenError(), ENAMETOOLONG);
}

// The data folders' rule forbids only the write bits of group and others; the finding names what is wrong as
// the lines of the socket and data folders tell it.
TEST_F(PlatformPrivateFolderTest, OnlyTheForbiddenBitsAreRefused) {
    struct Case {
        mode_t mode;
        FolderSafety socketRule;
        FolderSafety dataRule;
        const char* dataFinding;
    };
    const Case cases[] = {
        {0700, FolderSafety::Private, FolderSafety::Private, ""},
        {0755, FolderSafety::OpenPermissions, FolderSafety::Private, ""},
        {0751, FolderSafety::OpenPermissions, FolderSafety::Private, ""},
        {0770, FolderSafety::OpenPermissions, FolderSafety::OpenPermissions, "it has mode 0770"},
        {0702, FolderSafety::OpenPermissions, FolderSafety::OpenPermissions, "it has mode 0702"},
        {01777, FolderSafety::OpenPermissions, FolderSafety::OpenPermissions, "it has mode 1777"},
    };
    const std::string path = tempDir() + "folder";
    ASSERT_TRUE(makePrivate(path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        PrivateFolder folder;
        EXPECT_EQ(folder.open(path), c.socketRule);
        EXPECT_EQ(folder.open(path, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE), c.dataRule);
        EXPECT_EQ(folder.findingText(), c.dataFinding);
    }
}

// A missing folder is made with the mode asked for; one that cannot be made says why, and what is in the way
// is judged as it is. Only a private folder is asked whether this user may write in it.
TEST_F(PlatformPrivateFolderTest, MadeOrToldWhyNot) {
    struct Case {
        const char* name;
        // Prepares the parent folder of the path; false when it cannot.
        std::function<bool(const std::string&)> prepare;
        FolderSafety safety;
        const char* finding;
        int writeError;
        bool notAsRoot;
    };
    const Case cases[] = {
        {"made", [](const std::string& p) { return makePrivate(p); }, FolderSafety::Private, "", 0, false},
        {"parent missing", [](const std::string&) { return true; }, FolderSafety::Missing,
         "it does not exist and cannot be made", EBADF, false},
        {"parent is a regular file", [](const std::string& p) { return ::close(::creat(p.c_str(), 0600)) == 0; },
         FolderSafety::Unreachable, "it cannot be opened (Not a directory)", EBADF, false},
        {"parent read-only", [](const std::string& p) { return makePrivate(p) && ::chmod(p.c_str(), 0500) == 0; },
         FolderSafety::Missing, "it does not exist and cannot be made (Permission denied)", EBADF, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.notAsRoot && ::geteuid() == 0) continue;
        const std::string parent = tempDir() + "case" + std::to_string(index++);
        ASSERT_TRUE(c.prepare(parent));
        PrivateFolder folder;
        EXPECT_EQ(folder.make(parent + "/made/", 0700, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE), c.safety);
        EXPECT_EQ(folder.findingText(), c.finding);
        EXPECT_EQ(folder.writeAccessError(), c.writeError);
        if (c.safety == FolderSafety::Private) {
            EXPECT_EQ(fs::status(parent + "/made").permissions() & fs::perms::all, fs::perms::owner_all);
            // Made already: judged as it is.
            ASSERT_EQ(::chmod((parent + "/made").c_str(), 0500), 0);
            EXPECT_EQ(folder.make(parent + "/made", 0700, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE), FolderSafety::Private);
            EXPECT_EQ(folder.writeAccessError(), ::geteuid() == 0 ? 0 : EACCES);
            ASSERT_EQ(::chmod((parent + "/made").c_str(), 0700), 0);
        }
        std::error_code error;
        fs::permissions(parent, fs::perms::owner_all, error);
    }
}

TEST_F(PlatformPrivateFolderTest, SocketsAtALongPathAreBoundConnectedAndRemoved) {
    const std::string path = longFolder("run");
    ASSERT_TRUE(makePrivate(path));
    const std::string socketPath = path + "/0123456789abcdef.sock";
    // The plain path does not fit a socket address.
    int plain = -1;
    ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(plain), 0);
    EXPECT_EQ(Qvl::Platform::bindSocket(plain, socketPath), ENAMETOOLONG);
    Qvl::Platform::closeDescriptor(plain);

    PrivateFolder listenerFolder;
    ASSERT_EQ(listenerFolder.open(path), FolderSafety::Private);
    int listener = -1;
    ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(listener), 0);
    ASSERT_EQ(listenerFolder.bindSocket(listener, "0123456789abcdef.sock"), 0);
    ASSERT_EQ(Qvl::Platform::listenSocket(listener, 4), 0);
    EXPECT_TRUE(fs::is_socket(socketPath));
    // The name is taken while the file is there.
    int second = -1;
    ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(second), 0);
    EXPECT_EQ(listenerFolder.bindSocket(second, "0123456789abcdef.sock"), EADDRINUSE);
    Qvl::Platform::closeDescriptor(second);

    // A writer with a folder of its own connects and its record arrives.
    PrivateFolder writerFolder;
    ASSERT_EQ(writerFolder.open(path + "/"), FolderSafety::Private);
    int writer = -1;
    ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(writer), 0);
    ASSERT_EQ(writerFolder.connectSocket(writer, "0123456789abcdef.sock"), 0);
    int accepted = -1;
    ASSERT_EQ(Qvl::Platform::acceptConnection(listener, accepted), 0);
    ASSERT_EQ(Qvl::Platform::sendRecord(writer, "long way", 8), 0);
    char buffer[16];
    size_t length = 0;
    ASSERT_EQ(Qvl::Platform::receiveRecord(accepted, buffer, sizeof buffer, length), 0);
    EXPECT_EQ(std::string(buffer, length), "long way");
    int absent = -1;
    ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(absent), 0);
    EXPECT_EQ(writerFolder.connectSocket(absent, "fedcba9876543210.sock"), ENOENT);
    Qvl::Platform::closeDescriptor(absent);

    // Names are one segment of the folder.
    for (const char* name : {"", ".", "..", "../x.sock", "a/b.sock"}) {
        int fd = -1;
        ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(fd), 0);
        EXPECT_EQ(writerFolder.connectSocket(fd, name), EINVAL) << name;
        EXPECT_EQ(writerFolder.removeEntry(name), EINVAL) << name;
        Qvl::Platform::closeDescriptor(fd);
    }

    EXPECT_EQ(writerFolder.removeEntry("0123456789abcdef.sock"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
    EXPECT_EQ(writerFolder.removeEntry("0123456789abcdef.sock"), ENOENT);
    for (int fd : {listener, writer, accepted}) Qvl::Platform::closeDescriptor(fd);
}

// The folder is judged once it is opened: whatever takes its path afterwards (another folder, a symbolic link
// to a folder of someone else), the socket goes into the folder that was judged.
TEST_F(PlatformPrivateFolderTest, TheFolderJudgedIsTheFolderUsed) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, const std::string& elsewhere)> takeOver;
    };
    const Case cases[] = {
        {"another folder", [](const std::string& path, const std::string&) { return makePrivate(path); }},
        {"symbolic link",
         [](const std::string& path, const std::string& elsewhere) {
             return makePrivate(elsewhere) && ::chmod(elsewhere.c_str(), 0777) == 0 &&
                    ::symlink(elsewhere.c_str(), path.c_str()) == 0;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = tempDir() + "swap" + std::to_string(index++) + "/";
        const std::string path = QvlTesting::pathOfLength(base, 200);
        const std::string elsewhere = base + "elsewhere";
        ASSERT_TRUE(makePrivate(path));
        PrivateFolder folder;
        ASSERT_EQ(folder.open(path), FolderSafety::Private);
        ASSERT_EQ(::rename(path.c_str(), (path + "-judged").c_str()), 0);
        ASSERT_TRUE(c.takeOver(path, elsewhere));
        int fd = -1;
        ASSERT_EQ(Qvl::Platform::openSeqPacketSocket(fd), 0);
        ASSERT_EQ(folder.bindSocket(fd, "s.sock"), 0);
        EXPECT_TRUE(fs::is_socket(path + "-judged/s.sock"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + "/s.sock")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere + "/s.sock")));
        EXPECT_EQ(folder.removeEntry("s.sock"), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + "-judged/s.sock")));
        Qvl::Platform::closeDescriptor(fd);
    }
}

} // namespace
