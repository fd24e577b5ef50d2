// The built-in functions on files and folders: numbered files with the open-file registry, whole files
// read and written next to the running script, and the existence tests; all in the test's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "BuiltinsTestHelpers.h"
#include "QvlBuiltins/QvlOpenedFile.h"

namespace QvlBuiltinsTesting {
namespace {

using Qvl::FileMode;
using Qvl::OpenedFile;

// Drives the file built-ins against real files in the test's folder and checks three things side
// by side: the value a call gives, the messages in the logs and the bytes on disk. Numbered files
// go through the registry in OpenedFile: fileOpen gives an id, which fileRead, fileWrite and
// fileClose take, while readFile and writeFile handle a whole file in one call. Several tests
// count on the first id being 1, so they need a registry that starts afresh. The log file is
// removed before a case whenever its text is compared exactly.
class BuiltinsFilesTest : public BuiltinsTest {
protected:
    std::string content(const std::string& path) const {
        // Binary mode keeps line ends as they are on disk, which the \r\n checks need. A file that
        // cannot be opened reads as an empty text, so an empty result does not show that the file
        // exists.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // fileOpen(path[, mode]) as an id, -999 when it gives no Int.
    int64_t open(const std::string& path, const char* mode = nullptr) {
        // Without a mode the call is made with one argument, so the built-in's own default
        // applies; an empty mode text is a different case and is refused.
        return intOf(mode ? callBuiltIn(Token::_fileOpen, {makeString(path), makeString(mode)})
                          : callBuiltIn(Token::_fileOpen, {makeString(path)}));
    }
    std::string read(int64_t id) { return describe(callBuiltIn(Token::_fileRead, {makeInt(id)})); }
    std::string read(int64_t id, const OMNodePtr& limit) {
        return describe(callBuiltIn(Token::_fileRead, {makeInt(id), limit}));
    }
};

TEST_F(BuiltinsFilesTest, IdsCountFromOneAndAreNeverReused) {
    const std::string path = writeFile("ids.txt", "x");
    EXPECT_EQ(open(path), 1);
    EXPECT_EQ(describe(callBuiltIn(Token::_fileClose, {makeInt(1)})), "Bool true");
    // A failed open takes no id.
    EXPECT_EQ(open(tempDir() + "missing.txt"), -999);
    // Id 1 is closed by now but is not given out again. The same path may be open more than once,
    // each time under its own id.
    EXPECT_EQ(open(path), 2);
    EXPECT_EQ(open(path, "r"), 3);
    // The one line comes from the missing file; the three opens that worked and the close add
    // nothing.
    EXPECT_EQ(scriptErrorLog(), "unexpected file mode\n");
}

TEST_F(BuiltinsFilesTest, ModeTexts) {
    const std::string existing = writeFile("modes.txt", "old");
    std::filesystem::create_directories(tempDir() + "folder");
    struct Case {
        std::string path;
        const char* mode;  // null: no mode argument
        Qvl::FileMode opened;  // NONE: the open fails with "unexpected file mode"
    };
    // Mode texts are accepted with blanks around them, in upper case and as whole words. The
    // append case opens the file that the write case before it made, and both stay open meanwhile.
    const Case cases[] = {
        {existing, nullptr, FileMode::READ},
        {existing, "rb", FileMode::READ},
        {existing, "read", FileMode::READ},
        {tempDir() + "new.txt", " W ", FileMode::WRITE},
        {tempDir() + "new.txt", "append", FileMode::APPEND},
        {existing, "x", FileMode::NONE},
        {existing, "", FileMode::NONE},
        {tempDir() + "missing.txt", "r", FileMode::NONE},
        {tempDir() + "folder", "r", FileMode::NONE},
        {tempDir() + "folder/", "w", FileMode::NONE},
        {tempDir() + "nowhere/new.txt", "w", FileMode::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + (c.mode ? c.mode : "(none)"));
        std::filesystem::remove(logPath());
        const int64_t id = open(c.path, c.mode);
        // A bad mode text and a path that cannot be opened end alike, with the same message and no
        // id, so NONE stands for both.
        if (c.opened == FileMode::NONE) {
            EXPECT_EQ(id, -999);
            EXPECT_EQ(scriptErrorLog(), "unexpected file mode\n");
        } else {
            ASSERT_GE(id, 1);
            const std::shared_ptr<OpenedFile> file = OpenedFile::getFile(id);
            ASSERT_TRUE(file);
            EXPECT_EQ(file->getFileMode(), c.opened);
            EXPECT_EQ(file->getFilePath(), c.path);
            EXPECT_TRUE(scriptErrorLog().empty());
        }
    }
    // None of the opens on this file, with good or bad mode texts, may have emptied or changed it.
    EXPECT_EQ(content(existing), "old");
}

TEST_F(BuiltinsFilesTest, ReadingByLimitAndToTheEnd) {
    const int64_t id = open(writeFile("read.txt", "ab\ncd"));
    EXPECT_EQ(read(id, makeInt(2)), "String ab");
    // Reading goes on where the last read stopped: after "ab" the rest is "\ncd". Without a limit
    // a line end does not stop it.
    EXPECT_EQ(read(id), "String \ncd");
    // At the end of the file a read gives an empty String, not Undefined and not an error.
    EXPECT_EQ(read(id), "String ");
    // A text that reads as a number of 1 or more is a limit, too.
    const int64_t again = open(writeFile("again.txt", "abcdef"));
    EXPECT_EQ(read(again, makeString("3")), "String abc");
    // The fraction is dropped, so 2.9 reads two characters: after "abc" come "de", not "def".
    EXPECT_EQ(read(again, makeFloat(2.9)), "String de");
}

TEST_F(BuiltinsFilesTest, ReadingToADelimiter) {
    struct Case {
        const char* bytes;
        OMNodePtr delimiter;
        std::vector<const char*> reads;
    };
    // The delimiter belongs to the text returned, and a missing one means reading to the end. Two
    // cases need a partial match to fall back rather than restart: in "aaab" the third a breaks
    // "aab" but still leaves "aa" matched, and in "ababac" the second b breaks "abac" but leaves
    // "ab". The Ints 0 and -1 are below 1, so they act as the delimiters "0" and "-1" and not as
    // limits.
    const Case cases[] = {
        {"ab\ncd", makeString("\n"), {"String ab\n", "String cd", "String "}},
        {"\n\nx", makeString("\n"), {"String \n", "String \n", "String x", "String "}},
        {"aaab", makeString("aab"), {"String aaab", "String "}},
        {"abc", makeString("cd"), {"String abc"}},
        {"ababac", makeString("abac"), {"String ababac"}},
        {"x10y0z", makeInt(0), {"String x10", "String y0", "String z"}},
        {"a-1b", makeInt(-1), {"String a-1", "String b"}},
        {"r\r\nn", makeString("\n"), {"String r\r\n", "String n"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The running index gives each case a file of its own, as the files of earlier cases are
        // still open.
        const int64_t id = open(writeFile("delimited" + std::to_string(index++) + ".txt", c.bytes));
        for (const char* expected : c.reads) EXPECT_EQ(read(id, c.delimiter), expected);
    }
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsFilesTest, WritingAndAppending) {
    const std::string path = tempDir() + "out.txt";
    const int64_t id = open(path, "w");
    // The value is 1 for a text that was written, not its length: these five bytes give 1, and the
    // empty text below gives 0.
    EXPECT_EQ(describe(callBuiltIn(Token::_fileWrite, {makeInt(id), makeString("one\r\n")})), "Int 1");
    EXPECT_EQ(describe(callBuiltIn(Token::_fileWrite, {makeInt(id), makeString("")})), "Int 0");
    EXPECT_EQ(describe(callBuiltIn(Token::_fileWrite, {makeInt(id), makeInt(2)})), "Int 1");
    EXPECT_EQ(describe(callBuiltIn(Token::_fileClose, {makeInt(id)})), "Bool true");
    // The content is read after fileClose, since written text may still sit in the stream's buffer
    // before that. The Int 2 was written as its text.
    EXPECT_EQ(content(path), "one\r\n2");
    const int64_t appending = open(path, "a");
    EXPECT_EQ(describe(callMember(Token::_fileWrite, makeInt(appending), {makeString("+")})), "Int 1");
    // closeAll closes also a file whose object is still held elsewhere; that object keeps its id and mode.
    const std::shared_ptr<OpenedFile> held = OpenedFile::getFile(appending);
    ASSERT_TRUE(held);
    OpenedFile::closeAll();
    EXPECT_EQ(content(path), "one\r\n2+");
    // The id is gone from the registry although the object lives on; its stream is closed, so the
    // object can no longer be used for writing.
    EXPECT_FALSE(OpenedFile::getFile(appending));
    EXPECT_FALSE(held->getStdFile());
    EXPECT_EQ(held->getFileId(), appending);
    EXPECT_EQ(held->getFileMode(), FileMode::APPEND);
}

TEST_F(BuiltinsFilesTest, WrongModeAndUnknownIds) {
    const std::string path = writeFile("modes.txt", "abc");
    const int64_t reading = open(path, "r");
    const int64_t appending = open(path, "a");
    struct Case {
        Token token;
        std::vector<OMNodePtr> arguments;
        const char* message;
    };
    // The argument count is checked before the id for fileRead and fileWrite, while fileClose
    // without arguments reports the id instead. A text that is no number, such as "x", counts as
    // an id of 0 or less; 99 is a possible id that was not given out.
    const Case cases[] = {
        {Token::_fileRead, {makeInt(appending)}, "file not opened for read"},
        {Token::_fileWrite, {makeInt(reading), makeString("x")}, "file not opened for writing"},
        {Token::_fileRead, {makeInt(99)}, "file not open"},
        {Token::_fileClose, {makeInt(0)}, "fileId <= 0"},
        {Token::_fileClose, {makeInt(-3)}, "fileId <= 0"},
        {Token::_fileClose, {}, "fileId <= 0"},
        {Token::_fileWrite, {makeString("x"), makeString("y")}, "fileId <= 0"},
        {Token::_fileOpen, {}, "insufficient arguments"},
        {Token::_fileRead, {}, "insufficient arguments"},
        {Token::_fileWrite, {makeInt(appending)}, "insufficient arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token) + ": " + c.message);
        std::filesystem::remove(logPath());
        OMArgList list = args();
        for (const OMNodePtr& argument : c.arguments) list->push_back(argument);
        // Each of these failures gives Undefined, which a script can tell from the empty String at
        // the end of a file.
        EXPECT_EQ(describe(get(builtIn(c.token, OMNodePtr(), list), scopeWith())), "Undefined");
        EXPECT_EQ(scriptErrorLog(), std::string(c.message) + "\n");
    }
    // The append handle was open throughout, so this also shows that the refused writes left
    // nothing in the file.
    EXPECT_EQ(content(path), "abc");
}

TEST_F(BuiltinsFilesTest, ClosingTwice) {
    const int64_t id = open(writeFile("twice.txt", ""));
    EXPECT_EQ(describe(callBuiltIn(Token::_fileClose, {makeInt(id)})), "Bool true");
    clearLogLines();
    // The first close took the id out of the registry, so the second is an unknown id. It is
    // reported twice: to the script error log and, as a failed check, to the program log.
    EXPECT_EQ(describe(callBuiltIn(Token::_fileClose, {makeInt(id)})), "Undefined");
    EXPECT_EQ(scriptErrorLog(), "file not open\n");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'iter != fOpenedFiles.end()' evaluates to false"));
}

TEST_F(BuiltinsFilesTest, RegistryRefusals) {
    // The file is created here and used again below, where it opens in append mode; the refusal is
    // due to the mode alone.
    EXPECT_FALSE(OpenedFile::open(writeFile("a.txt", ""), FileMode::NONE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'modeChar' evaluates to false"));
    EXPECT_FALSE(OpenedFile::open(tempDir() + "missing.txt", FileMode::READ));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'err == 0' evaluates to false"));
    EXPECT_FALSE(OpenedFile::getFile(0));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fileId' evaluates to false"));
    // Neither refusal took an id.
    const std::shared_ptr<OpenedFile> file = OpenedFile::open(tempDir() + "a.txt", FileMode::APPEND);
    ASSERT_TRUE(file);
    // Id 1 shows that an id is taken after the stream has opened, not before.
    EXPECT_EQ(file->getFileId(), 1);
    EXPECT_TRUE(file->close());
    // Closing through the object resets its id and mode, unlike closeAll, which leaves both on an
    // object still held.
    EXPECT_EQ(file->getFileId(), 0);
    EXPECT_EQ(file->getFileMode(), FileMode::NONE);
    EXPECT_FALSE(file->getStdFile());
    clearLogLines();
    // With the stream already gone a second close returns false and logs the failed check.
    EXPECT_FALSE(file->close());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fStdFile' evaluates to false"));
}

TEST_F(BuiltinsFilesTest, ReadFile) {
    // The three leading bytes are the UTF-8 byte order mark; readFile drops them and keeps the
    // line end.
    const std::string path = writeFile("whole.txt", "\xEF\xBB\xBFline\n");
    EXPECT_EQ(describe(callBuiltIn(Token::_readFile, {makeString(path)})), "String line\n");
    // A missing file reads as an empty String without a script error, as the empty log at the end
    // of the test confirms.
    EXPECT_EQ(describe(callBuiltIn(Token::_readFile, {makeString(tempDir() + "missing.txt")})), "String ");
    // Inside a script file a relative name is taken from the script's folder.
    const std::string script = writeFile("scripts/main.qvs", "1");
    writeFile("scripts/data.txt", "beside the script");
    const OMScopePtr scope = scopeWith();
    ASSERT_TRUE(scope->pushScriptFilePath(script));
    EXPECT_EQ(describe(callBuiltIn(Token::_readFile, {makeString("data.txt")}, scope)), "String beside the script");
    // An absolute path is taken as it is, even while a script file is on the scope's stack.
    EXPECT_EQ(describe(callBuiltIn(Token::_readFile, {makeString(path)}, scope)), "String line\n");
    // Outside a script file it is taken from the current folder.
    const std::filesystem::path saved = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call and
    // before the value is checked.
    std::filesystem::current_path(tempDir());
    const std::string fromCurrentFolder = describe(callBuiltIn(Token::_readFile, {makeString("whole.txt")}));
    std::filesystem::current_path(saved);
    EXPECT_EQ(fromCurrentFolder, "String line\n");
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsFilesTest, WriteFile) {
    const std::string path = tempDir() + "written.txt";
    EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString(path), makeString("a\r\nb")})), "String a\r\nb");
    EXPECT_EQ(content(path), "a\r\nb");
    // Writing an empty text replaces the content: the file stays but loses its four bytes.
    EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString(path), makeString("")})), "String ");
    EXPECT_EQ(content(path), "");
    // Inside a script a relative name is written into the script's folder.
    const OMScopePtr scope = scopeWith();
    std::filesystem::create_directories(tempDir() + "scripts");
    // The script file itself does not exist; its path serves just to find the folder, which does
    // have to exist.
    ASSERT_TRUE(scope->pushScriptFilePath(tempDir() + "scripts/not-yet-written.qvs"));
    // The value is the text written, so the Int 7 comes back as a String.
    EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString("out.txt"), makeInt(7)}, scope)), "String 7");
    EXPECT_EQ(content(tempDir() + "scripts/out.txt"), "7");
    // A path beginning with '/' is absolute, also inside a script.
    EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString(tempDir() + "abs.txt"), makeInt(8)}, scope)),
              "String 8");
    EXPECT_EQ(content(tempDir() + "abs.txt"), "8");
    EXPECT_TRUE(scriptErrorLog().empty());
    // A file that cannot be opened, or opened but not written (a full device), is reported, and the value is
    // an Error, not the text.
    std::vector<std::string> unwritable = {tempDir() + "nowhere/x.txt", tempDir() + "scripts"};
    // On Linux a write to /dev/full fails for lack of space although the open succeeds. Systems
    // without this device skip the case.
    if (std::filesystem::exists("/dev/full")) unwritable.push_back("/dev/full");
    for (const std::string& target : unwritable) {
        SCOPED_TRACE(target);
        std::filesystem::remove(logPath());
        EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString(target), makeString("t")})), "Error");
        EXPECT_EQ(scriptErrorLog(), "cannot write file\n");
    }
    std::filesystem::remove(logPath());
    // Too few arguments give Undefined, while a failed write gives Error.
    EXPECT_EQ(describe(callBuiltIn(Token::_writeFile, {makeString(path)})), "Undefined");
    EXPECT_EQ(scriptErrorLog(), "insufficient arguments\n");
}

TEST_F(BuiltinsFilesTest, ExistenceTests) {
    const std::string file = writeFile("exists.txt", "");
    std::filesystem::create_directories(tempDir() + "folder");
    // The warnings quote the failed condition word for word, so a change to that condition's
    // source text has to be repeated here.
    const char* folderWarning =
        "EXPECTED failed: 'trailingPathCharHandling == TrailingPathCharHandling::Ignore || *(dirPath.rbegin()) == "
        "'/'' evaluates to false";
    const char* fileWarning =
        "EXPECTED failed: 'trailingPathCharHandling == TrailingPathCharHandling::Ignore || *(filePath.rbegin()) != "
        "'/'' evaluates to false";
    struct Case {
        Token token;
        std::string path;
        const char* expected;
        const char* warning;  // null: no program-log line
    };
    // A final slash marks a folder. A folder named without it is still found but warned about,
    // while a file named with it is warned about and not found. An empty path is false without a
    // warning.
    const Case cases[] = {
        {Token::_fileExists, file, "Bool true", nullptr},
        {Token::_fileExists, tempDir() + "folder", "Bool false", nullptr},
        {Token::_fileExists, tempDir() + "folder/", "Bool false", fileWarning},
        {Token::_fileExists, tempDir() + "missing.txt", "Bool false", nullptr},
        {Token::_fileExists, "", "Bool false", nullptr},
        {Token::_dirExists, tempDir() + "folder/", "Bool true", nullptr},
        {Token::_dirExists, tempDir() + "folder", "Bool true", folderWarning},
        {Token::_dirExists, file, "Bool false", folderWarning},
        {Token::_dirExists, tempDir() + "missing/", "Bool false", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clearLogLines();
        EXPECT_EQ(describe(callBuiltIn(c.token, {makeString(c.path)})), c.expected);
        if (c.warning) {
            EXPECT_TRUE(logged(c.warning));
        } else {
            EXPECT_TRUE(logLines().empty());
        }
    }
}

// A path, file name or variable name that holds a NUL byte names nothing: each built-in that takes one gives what it
// gives for a name that does not exist (the same value, the same script error), and nothing is read, written or run
// under the part before the byte.
TEST_F(BuiltinsFilesTest, ANameWithANulByteNamesNothing) {
    const std::string victim = writeFile("victim.txt", "kept");
    // If this script ran under its shortened name it would leave ran.txt behind, which the loop
    // looks for.
    const std::string script = writeFile("victim.qvs", "writeFile('" + tempDir() + "ran.txt', 'ran')");
    std::filesystem::create_directories(tempDir() + "folder");
    // The length 5 is needed: built from the literal alone, the string would end at the NUL byte
    // and add nothing to the name.
    const auto cut = [](const std::string& name) { return makeString(name + std::string("\0.bak", 5)); };
    // For writing, a missing file is not enough, as the call would create it. The missing folder
    // makes these reference calls fail.
    const OMNodePtr nowhere = makeString(tempDir() + "nowhere/missing.txt");
    struct Case {
        Token token;
        std::vector<OMNodePtr> withNul;
        std::vector<OMNodePtr> missing;  // the same call on a name that does not exist
    };
    const Case cases[] = {
        {Token::_fileExists, {cut(victim)}, {makeString(tempDir() + "missing.txt")}},
        {Token::_dirExists, {cut(tempDir() + "folder/")}, {makeString(tempDir() + "missing/")}},
        {Token::_readFile, {cut(victim)}, {makeString(tempDir() + "missing.txt")}},
        {Token::_writeFile, {cut(victim), makeString("overwritten")}, {nowhere, makeString("overwritten")}},
        {Token::_fileOpen, {cut(victim)}, {makeString(tempDir() + "missing.txt")}},
        {Token::_fileOpen, {cut(victim), makeString("w")}, {nowhere, makeString("w")}},
        {Token::_fileOpen, {cut(victim), makeString("a")}, {nowhere, makeString("a")}},
        {Token::_evalScript, {cut(script)}, {makeString(tempDir() + "missing.qvs")}},
        {Token::_getEnv, {cut("HOME")}, {makeString("QVL_NO_SUCH_VARIABLE")}},
    };
    // The log lines, each line that names a call without a value as "CALL gave no value": the two calls differ in
    // their arguments' texts.
    const auto errorsOfAnyCall = [this] {
        std::istringstream lines(scriptErrorLog());
        std::string errors;
        for (std::string line; std::getline(lines, line);) {
            const std::string suffix = " gave no value";
            // The line must be longer than the suffix, so a call's text has to stand before it.
            // "eval() gave no value" becomes "CALL gave no value"; other lines pass unchanged.
            const bool named = line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(),
                                                                             suffix) == 0;
            errors += (named ? "CALL" + suffix : line) + "\n";
        }
        return errors;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token) + " " + describe(c.withNul.front()));
        std::filesystem::remove(logPath());
        // The call on the missing name runs first and sets the expected value and errors. The log
        // is removed before each of the two calls, so neither sees the other's lines.
        const std::string missingValue = describeCall(c.token, c.missing);
        const std::string missingErrors = errorsOfAnyCall();
        std::filesystem::remove(logPath());
        EXPECT_EQ(describeCall(c.token, c.withNul), missingValue);
        EXPECT_EQ(errorsOfAnyCall(), missingErrors);
        // Opening the shortened name with "w" would empty this file even if nothing were written,
        // so its content is checked after each case.
        EXPECT_EQ(content(victim), "kept");
        EXPECT_FALSE(std::filesystem::exists(tempDir() + "ran.txt"));
        // Both calls of every fileOpen case must fail and take no id, so slot 1 stays empty
        // through the whole table.
        EXPECT_FALSE(Qvl::OpenedFile::getFile(1));
    }
}

} // namespace
} // namespace QvlBuiltinsTesting
