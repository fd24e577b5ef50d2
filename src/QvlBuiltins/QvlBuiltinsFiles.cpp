// The built-in functions on files and folders: the numbered files (fileOpen, fileRead, fileWrite,
// fileClose), whole files next to the running script (readFile, writeFile) and the existence tests.
#include <algorithm>
#include <cstdint>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlBuiltins/QvlOpenedFile.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The open file named by argument 0: empty after "fileId <= 0" or "file not open" in the script error log.
std::shared_ptr<OpenedFile> fileOfArgument(const OMExpressionLValueResolution& resolution) {
    std::shared_ptr<OpenedFile> retVal;
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        const int64_t fileId = Builtins::toInt64(thisNode->getAsNum());
        if (fileId < 1) {
            OMNode::logScriptError("fileId <= 0");
            QVL_LEAVE
        }
        retVal = OpenedFile::getFile(fileId);
        if (!retVal) OMNode::logScriptError("file not open");
    QVL_BLOCK_END
    return retVal;
}

// The bytes from the file's position up to and including the first occurrence of the delimiter, the file
// standing just after it; every byte to the end when the delimiter does not come. Bytes of a partial match
// are held back; when a byte breaks the match, the first held byte is given out and the match restarts on
// the bytes held after it, so overlapping candidates are found and no byte is read past the delimiter. The
// read stops once more than `maxBytes` bytes are taken.
std::string readToDelimiter(Platform::FileHandle* handle, const std::string& delimiter, size_t maxBytes) {
    std::string out;
    std::string held;
    for (;;) {
        const int c = out.size() + held.size() > maxBytes ? -1 : Platform::readByte(handle);
        if (c < 0) {
            out += held;
            break;
        }
        held += static_cast<char>(c);
        while (held.compare(0, held.size(), delimiter, 0, held.size()) != 0 || held.size() > delimiter.size()) {
            out += held[0];
            held.erase(0, 1);
        }
        if (held.size() == delimiter.size()) {
            out += held;
            break;
        }
    }
    return out;
}

} // namespace

OMNodePtr Builtins::ftn_fileOpen(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        FileMode mode = FileMode::READ;
        if (resolution.getArgumentCount() >= 2) {
            const OMNodePtr modeNode = resolution.getArgument(1);
            SANITY_CHECK(modeNode);
            // Only the first character counts: "rb" and "read" read, "write" writes.
            std::string modeText;
            if (!Builtins::argumentText(*modeNode, modeText, *result)) QVL_LEAVE
            modeText = Utils::toLower(Utils::removeWhiteSpace(modeText));
            const char first = modeText.empty() ? '\0' : modeText[0];
            mode = first == 'a' ? FileMode::APPEND
                 : first == 'r' ? FileMode::READ
                 : first == 'w' ? FileMode::WRITE
                                : FileMode::NONE;
        }
        // The path is used as written: a relative one is taken from the current folder, not the script's.
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        const std::shared_ptr<OpenedFile> file = OpenedFile::open(path, mode);
        if (!file) {
            OMNode::logScriptError("unexpected file mode");
            QVL_LEAVE
        }
        result->set(file->getFileId());
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_fileClose(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OpenedFile> file = fileOfArgument(resolution);
        if (!file) QVL_LEAVE
        SANITY_CHECK(file->close());
        result->set(true);
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_fileRead(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const std::shared_ptr<OpenedFile> file = fileOfArgument(resolution);
        if (!file) QVL_LEAVE
        // A number of 1 or more is a byte limit; anything else is a delimiter text, 0 and negative numbers
        // included (as their texts).
        int64_t readLimit = -1;
        std::string delimiter;
        if (resolution.getArgumentCount() >= 2) {
            const OMNodePtr readLimitNode = resolution.getArgument(1);
            SANITY_CHECK(readLimitNode);
            readLimit = Builtins::toInt64(readLimitNode->getAsNum());
            if (readLimit < 1 && !Builtins::argumentText(*readLimitNode, delimiter, *result)) QVL_LEAVE
        }
        if (file->getFileMode() != FileMode::READ) {
            OMNode::logScriptError("file not opened for read");
            QVL_LEAVE
        }
        // One byte past the text cap is read at most: a text that reaches it is refused, its value an Error.
        const size_t cap = OMStored::maxTextLength();
        const uint64_t readMost = readLimit >= 1 ? std::min(static_cast<uint64_t>(readLimit), uint64_t{cap} + 1)
                                                 : uint64_t{cap} + 1;
        std::string text;
        if (readLimit >= 1 || delimiter.empty()) {
            Platform::readBytes(file->getStdFile(), readMost, text);
        } else {
            text = readToDelimiter(file->getStdFile(), delimiter, cap);
        }
        if (text.size() > cap) {
            SANITY_CHECK(OMNode::setTextTooLong(*result));
            QVL_LEAVE
        }
        result->setMovedString(std::move(text));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_fileWrite(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 2)) QVL_LEAVE
        const std::shared_ptr<OpenedFile> file = fileOfArgument(resolution);
        if (!file) QVL_LEAVE
        const OMNodePtr valueNode = resolution.getArgument(1);
        SANITY_CHECK(valueNode);
        std::string text;
        if (!OMNode::textValueToWrite(*valueNode, text)) {
            SANITY_CHECK(result->setError());
            QVL_LEAVE
        }
        if (file->getFileMode() != FileMode::WRITE && file->getFileMode() != FileMode::APPEND) {
            OMNode::logScriptError("file not opened for writing");
            QVL_LEAVE
        }
        // 1 when the whole text was taken, 0 otherwise and for the empty text; nothing is flushed here.
        result->set(static_cast<int64_t>(Platform::writeBlock(file->getStdFile(), text)));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_fileExists(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        result->set(Dirs::fileExists(path, TrailingPathCharHandling::Check));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_dirExists(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        result->set(Dirs::dirExists(path, TrailingPathCharHandling::Check));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_readFile(AccessType, const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        const std::string& curScriptFilePath = scope ? scope->getCurrentScriptFilePath() : Utils::EMPTY_STRING;
        LOG_NOTE(Utils::stringFormat("curScriptFilePath %s", curScriptFilePath.c_str()));
        // Inside a script file a relative path is taken from the script's folder.
        if (!curScriptFilePath.empty()) {
            const std::string scriptPath =
                Dirs::resolveRelativePath(Dirs::getCurrentDir(), curScriptFilePath, Dirs::PATH_SEPARATOR);
            if (Dirs::fileExists(scriptPath)) {
                path = Dirs::resolveRelativePath(Dirs::getParentPath(scriptPath, Dirs::PATH_SEPARATOR), path,
                                                 Dirs::PATH_SEPARATOR);
            }
        }
        LOG_NOTE(Utils::stringFormat("reading %s", path.c_str()));
        // A missing file is no error for the script: its content is the empty text. A text past the text cap
        // is: its value is an Error. The decoding drops a byte-order mark and makes CR LF one byte, so a file
        // of more than twice the cap and three bytes cannot fit and is not read.
        const size_t cap = OMStored::maxTextLength();
        std::string content;
        if (!Dirs::readFile(path, 2 * uint64_t{cap} + 3, content) || content.size() > cap) {
            SANITY_CHECK(OMNode::setTextTooLong(*result));
            QVL_LEAVE
        }
        result->setMovedString(std::move(content));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_writeFile(AccessType, const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 2)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        const OMNodePtr valueNode = resolution.getArgument(1);
        SANITY_CHECK(valueNode);
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        // The text written is the value: past the text cap, nothing is written and the value is an Error.
        std::string text;
        if (!Builtins::argumentText(*valueNode, text, *result)) QVL_LEAVE
        const std::string& curScriptFilePath = scope ? scope->getCurrentScriptFilePath() : Utils::EMPTY_STRING;
        if (!curScriptFilePath.empty()) {
            path = Dirs::resolveRelativePath(Dirs::getParentPath(curScriptFilePath, Dirs::PATH_SEPARATOR), path,
                                             Dirs::PATH_SEPARATOR);
        }
        // A file that cannot be opened or written is reported, and the value is an Error, not the text.
        Platform::FileHandle* file = nullptr;
        bool written = Platform::openFile(path, Platform::FileOpenMode::Write, file) == 0;
        if (written) {
            written = text.empty() || Platform::writeBlock(file, text) == 1;
            written = Platform::closeFile(file) && written;
        }
        if (!written) {
            OMNode::logScriptError("cannot write file");
            SANITY_CHECK(result->setError());
            QVL_LEAVE
        }
        result->set(text);
    QVL_BLOCK_END
    return result;
}

} // namespace Qvl
