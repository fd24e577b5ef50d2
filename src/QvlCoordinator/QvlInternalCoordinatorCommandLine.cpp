// The command line of a coordinator process: splitting the arguments into one-letter options and their
// values, the order in which they and the configuration files apply, and the setting each option writes.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "QvlData/QvlIni.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The options that take one value, in the next argument; every other letter is a flag or unknown.
bool takesValue(unsigned char option) {
    switch (option) {
    case 'c': case 'D': case 'e': case 'F': case 'f': case 'N': case 'n':
    case 'o': case 'P': case 'p': case 'q': case 'r': case 't': case 'w':
        return true;
    default:
        return false;
    }
}

bool takeValue(const std::vector<std::string>& switchArgs, std::string& setting) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(switchArgs.size() == 1);
        setting = switchArgs[0];
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool takeNumber(const std::vector<std::string>& switchArgs, int64_t& value) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0]));
        value = Utils::stringToInt(switchArgs[0]);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Milliseconds into microseconds; a value whose microseconds do not fit 64 bits is refused like a
// malformed one.
bool takeMilliseconds(const std::vector<std::string>& switchArgs, int64_t& microseconds) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        int64_t milliseconds = 0;
        if (!takeNumber(switchArgs, milliseconds)) QVL_LEAVE
        // An overflowing value fails as a malformed one does.
        SANITY_CHECK_AS("switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0])",
                        milliseconds <= std::numeric_limits<int64_t>::max() / 1000);
        microseconds = milliseconds * 1000;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool takeCoordinatorName(const std::vector<std::string>& switchArgs, std::string& setting) {
    std::string name;
    if (!takeValue(switchArgs, name) || !InternalCoordinator::checkCoordinatorName(name)) return false;
    setting = std::move(name);
    return true;
}

// Stacks the file when it reads as a non-empty configuration; false when it does not.
bool stackIfReadable(const std::string& path) {
    const std::shared_ptr<Ini> ini = Dirs::readIni(path);
    if (!ini) return false;
    InternalCoordinator::expandConfigPlaceholders(ini);
    InternalCoordinator::stackConfigFile(ini);
    return true;
}

} // namespace

bool InternalCoordinator::processCmdLineArg(int option, std::vector<std::string> switchArgs) {
    bool retVal = false;
    RuntimeContext::Settings& settings = RuntimeContext::settings();
    QVL_BLOCK_BEGIN
        bool success = true;
        bool valueTaken = true;
        int64_t number = 0;
        std::string value;
        switch (option) {
        case 'D': valueTaken = takeValue(switchArgs, sState.callBackId); break;
        case 'd': sState.updateSessionData = true; break;
        case 'e':
            valueTaken = takeNumber(switchArgs, number);
            if (valueTaken) settings.consoleEcho = number < 0 || number > 3 ? 0 : static_cast<int32_t>(number);
            break;
        case 'F':
            valueTaken = takeValue(switchArgs, value);
            if (valueTaken) sState.startupScriptFile = Dirs::fullPath(value, Dirs::PATH_SEPARATOR);
            break;
        case 'f':
            // "-" is standard input and stays as it is.
            valueTaken = takeValue(switchArgs, value);
            if (valueTaken) settings.scriptFile = value == "-" ? value : Dirs::fullPath(value, Dirs::PATH_SEPARATOR);
            break;
        case 'I':
            settings.readStdIn = true;
            settings.isInteractive = false;
            break;
        case 'i': settings.isInteractive = true; break;
        case 'N': valueTaken = takeCoordinatorName(switchArgs, sState.coordinatorShortName); break;
        case 'n': valueTaken = takeCoordinatorName(switchArgs, settings.coordinatorName); break;
        case 'o': valueTaken = takeMilliseconds(switchArgs, settings.remoteTimeoutMicroseconds); break;
        case 'P': valueTaken = takeValue(switchArgs, settings.promptContinuation); break;
        case 'p': valueTaken = takeValue(switchArgs, settings.prompt); break;
        case 'q': valueTaken = takeValue(switchArgs, sState.optionQValue); break;
        case 'r': valueTaken = takeValue(switchArgs, sState.remoteCoordinator); break;
        case 's': sState.isServer = true; break;
        case 't':
            // Only a value starting with y or n (either case) changes the setting.
            valueTaken = takeValue(switchArgs, value);
            if (valueTaken && !value.empty()) {
                const int first = std::tolower(static_cast<unsigned char>(value[0]));
                if (first == 'y') {
                    sState.runTests = true;
                    LOG_NOTE("startup tests: on");
                } else if (first == 'n') {
                    sState.runTests = false;
                    LOG_NOTE("startup tests: off");
                }
            }
            break;
        case 'v':
            // The run then ends as soon as the coordinator is idle.
            std::fputs(Utils::getVersionText(), stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
            RuntimeContext::lifecycle().terminating = true;
            break;
        case 'w': valueTaken = takeMilliseconds(switchArgs, sState.delayQuitMicroseconds); break;
        default: success = false; break;
        }
        SANITY_CHECK(success);
        if (!valueTaken) QVL_LEAVE
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::parseCommandLineArgs(int argc, const char* const* argv) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::string& appPath = Dirs::getAppPath();
        std::string cmdLine = appPath;
        if (argc > 0) sState.commandLineArgs.assign(1, appPath);

        // 1. Splitting. Letters are ordered by their byte value, upper case before lower case.
        std::map<unsigned char, std::vector<std::string>> options;
        std::vector<std::string> values;
        int expectedValues = 0;
        int option = -1;
        // With no -f, the first plain word is the script file: `qvl script.qvs` runs it.
        std::string firstPlainWord;
        bool hasPlainWord = false;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i] != nullptr ? argv[i] : "";
            cmdLine += ' ';
            cmdLine += argument;
            sState.commandLineArgs.push_back(argument);
            if (expectedValues == 0) {
                if (argument.size() < 2 || argument[0] != '-') {
                    if (!hasPlainWord) firstPlainWord = argument;
                    hasPlainWord = true;
                    continue;
                }
                option = static_cast<unsigned char>(argument[1]);
                expectedValues = takesValue(static_cast<unsigned char>(option)) ? 1 : 0;
            } else {
                values.push_back(argument);
                --expectedValues;
            }
            if (option >= 0 && expectedValues == 0) {
                options[static_cast<unsigned char>(option)] = std::move(values);
                values.clear();
                option = -1;
            }
        }
        if (option >= 0) LOG_WARNING(Utils::stringFormat("option -%c has no value", option));
        if (hasPlainWord && options.count('f') == 0) options['f'] = {firstPlainWord};

        // 2. and 3. The name options give the starting values of the configured names.
        auto coordinatorNameIter = options.find('n');
        if (coordinatorNameIter != options.end()) {
            VERIFY(processCmdLineArg('n', coordinatorNameIter->second));
            options.erase(coordinatorNameIter);
        }
        coordinatorNameIter = options.find('N');
        if (coordinatorNameIter != options.end()) {
            VERIFY(processCmdLineArg('N', coordinatorNameIter->second));
            options.erase(coordinatorNameIter);
        }

        // 4. The configuration files: the system file, then the -c file on top of it.
        std::string configFilePath = getSysConfigIniPath();
        if (Dirs::fileExists(configFilePath)) {
            if (isSafeConfigFile(configFilePath)) {
                stackIfReadable(configFilePath);
            } else {
                LOG_WARNING(Utils::stringFormat("unsafe config file not read: %s", configFilePath.c_str()));
            }
        }
        const auto configOption = options.find('c');
        if (configOption != options.end()) {
            const std::string partialPath = configOption->second.empty() ? std::string() : configOption->second[0];
            const bool found = findConfigFile(partialPath, Dirs::getAppDirPath(), configFilePath);
            if (!found || !stackIfReadable(configFilePath)) {
                LOG_WARNING(Utils::stringFormat("config file not used: %s", configFilePath.c_str()));
            }
            options.erase(configOption);
        }

        // 5. and 6.
        SANITY_CHECK(processConfigStack());
        LOG_NOTE(Utils::stringFormat("coordinator name: %s", getCoordinatorName().c_str()));
        LOG_NOTE(Utils::stringFormat("config file: %s", configFilePath.c_str()));

        // 7. The other options override the configuration; the first failure ends the parse.
        for (auto iter = options.begin(); iter != options.end(); ++iter) {
            VERIFY(processCmdLineArg(iter->first, iter->second));
        }
        QVL_LEAVE_IF_LEFT

        LOG_NOTE(Utils::stringFormat("cmdLine: %s", cmdLine.c_str()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
