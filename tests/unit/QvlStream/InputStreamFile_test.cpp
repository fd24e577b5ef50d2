// The file input stream: bytes as they are, positions as file offsets, the rewind buffer, seeks beyond 4 GiB
// and a file that shrinks while it is read.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlStream/QvlInputStreamFile.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::InputStream;
using Qvl::InputStreamFile;
namespace Platform = Qvl::Platform;

class InputStreamFileTest : public QvlTesting::Fixture {
protected:
    void TearDown() override {
        fStream.reset();
        if (fHandle) Platform::closeFile(fHandle);
        Fixture::TearDown();
    }
    // A stream over a file holding the bytes.
    std::shared_ptr<InputStreamFile> open(const std::string& bytes) { return openPath(writeFile("in.bin", bytes)); }
    std::shared_ptr<InputStreamFile> openPath(const std::string& path) {
        EXPECT_EQ(Platform::openFile(path, Platform::FileOpenMode::Read, fHandle), 0);
        fStream = std::dynamic_pointer_cast<InputStreamFile>(InputStreamFile::factory(fHandle));
        return fStream;
    }
    // Peeks and steps to the end.
    static std::string readAll(InputStreamFile& stream) {
        std::string text;
        for (int c = stream.getChar(); c >= 0; c = stream.getChar()) {
            text += static_cast<char>(c);
            stream.advance();
        }
        return text;
    }

    Platform::FileHandle* fHandle = nullptr;
    std::shared_ptr<InputStreamFile> fStream;
};

TEST_F(InputStreamFileTest, BytesPassUnchanged) {
    const std::string bytes("a\0\xff\r\n\xe9z", 7);
    const auto stream = open(bytes);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getChar(), 'a');
    EXPECT_EQ(stream->getChar(), 'a');  // peeking twice gives the same byte
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getChar(), 0);
    stream->advance();
    EXPECT_EQ(stream->getChar(), 255);  // a byte, not the end
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_EQ(readAll(*stream), bytes.substr(2));
    EXPECT_EQ(stream->getChar(), InputStream::END_OF_INPUT);
    EXPECT_TRUE(stream->atEOF());
    EXPECT_FALSE(stream->advance());
    EXPECT_EQ(stream->getPos(), 7u);
}

// Stepping past a byte that was not peeked reads it, so that positions keep naming bytes.
TEST_F(InputStreamFileTest, AdvanceWithoutPeekReadsTheByte) {
    const auto stream = open("abc");
    EXPECT_TRUE(stream->advance());
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_EQ(stream->getChar(), 'c');
    EXPECT_TRUE(stream->advance());
    EXPECT_FALSE(stream->advance());
    EXPECT_EQ(stream->getPos(), 3u);
}

// In buffered mode a rewind replays what was read from the buffer, bytes above 127 included.
TEST_F(InputStreamFileTest, BufferedModeReplays) {
    const auto stream = open("ab\xe9" "d");
    EXPECT_TRUE(stream->setBufferActive(true));
    EXPECT_EQ(readAll(*stream).substr(0, 3), "ab\xe9");
    EXPECT_TRUE(stream->setPos(0));
    std::string replay;
    for (int k = 0; k < 3; ++k) {
        replay += std::to_string(stream->getChar()) + " ";
        stream->advance();
    }
    EXPECT_EQ(replay, "97 98 233 ");
    EXPECT_EQ(stream->getChar(), 'd');
    EXPECT_TRUE(stream->setBufferActive(false));
    EXPECT_FALSE(stream->setBufferActive(false));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fBufferActive > 0' evaluates to false"));
}

// Seeks go outside the buffer to file offsets, far beyond 2 GiB; the console-like streams cannot do this.
TEST_F(InputStreamFileTest, SeekToAByteAtThreeGiB) {
    const std::string path = tempDir() + "sparse.bin";
    const uint64_t offset = uint64_t{3} << 30;
    {
        std::ofstream out(path, std::ios::binary);
        out << "start";
        out.seekp(static_cast<std::streamoff>(offset));
        out << "Z!";
    }
    const auto stream = openPath(path);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getChar(), 's');
    ASSERT_TRUE(stream->setPos(offset));
    EXPECT_EQ(stream->getPos(), offset);
    EXPECT_EQ(stream->getChar(), 'Z');
    stream->advance();
    EXPECT_EQ(stream->getChar(), '!');
    EXPECT_TRUE(stream->setPos(2));
    EXPECT_EQ(stream->getChar(), 'a');
}

// A file cut short while it is read ends at its new end; the bytes the runtime had buffered are delivered.
TEST_F(InputStreamFileTest, FileTruncatedWhileReadEndsAtItsNewEnd) {
    const std::string path = writeFile("shrinking.bin", std::string(1 << 20, 'q'));
    const auto stream = openPath(path);
    EXPECT_EQ(stream->getChar(), 'q');
    stream->advance();
    ASSERT_EQ(::truncate(path.c_str(), 300000), 0);
    const std::string rest = readAll(*stream);
    EXPECT_EQ(stream->getPos(), 300000u);
    EXPECT_EQ(rest.size(), 300000u - 1);
    EXPECT_TRUE(stream->atEOF());
}

} // namespace
