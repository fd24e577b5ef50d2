// The command line of a coordinator process: splitting the arguments into one-letter options and their
// values, the order in which they and the configuration files apply, and the setting each option writes.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

const char* const REMOTE_WITHOUT_SCRIPT_TEXT = "remoteCoordinatorURL without valid scriptFilePath";

// The options in the order the usage line lists them. An option that takes one value (in the next argument)
// says what the value is, for its error line, and how the usage line shows it; a flag has neither.
struct OptionForm {
    char letter;
    const char* valueKind;
    const char* usageValue;
};
constexpr OptionForm kOptionForms[] = {
    {'c', "a configuration file path", "file"},
    {'D', "a callback id", "id"},
    {'d', nullptr, nullptr},
    {'e', "a number (the echo mode, 0 to 3)", "0-3"},
    {'F', "a start-up script file path", "file"},
    {'f', "a script file path or -", "file|-"},
    {'I', nullptr, nullptr},
    {'i', nullptr, nullptr},
    {'N', "a coordinator short name", "name"},
    {'n', "a coordinator name", "name"},
    {'o', "a number of milliseconds", "ms"},
    {'P', "a continuation prompt", "text"},
    {'p', "a prompt", "text"},
    {'q', "a text", "text"},
    {'r', "a coordinator URL", "url"},
    {'s', nullptr, nullptr},
    {'t', "y or n", "y|n"},
    {'v', nullptr, nullptr},
    {'w', "a number of milliseconds", "ms"},
};

const OptionForm* findOptionForm(int option) {
    for (const OptionForm& form : kOptionForms) {
        if (form.letter == option) return &form;
    }
    return nullptr;
}

// The options that take one value, in the next argument; every other letter is a flag or unknown.
bool takesValue(unsigned char option) {
    const OptionForm* form = findOptionForm(option);
    return form != nullptr && form->valueKind != nullptr;
}

// An argument as the user typed it; one holding control characters is shown escaped, so that it cannot
// break the line.
std::string asTyped(const std::string& argument) {
    for (const char c : argument) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return Utils::quoteString(argument);
    }
    return argument;
}

std::string usageLine() {
    std::string line = "usage: qvl";
    for (const OptionForm& form : kOptionForms) {
        line += " [-";
        line += form.letter;
        if (form.usageValue != nullptr) {
            line += ' ';
            line += form.usageValue;
        }
        line += ']';
    }
    line += " [script file]";
    return line;
}

// What is wrong with the command line, in one plain line, and the usage line after it. They go to standard
// error whatever the log level and log file say: a user who mistyped an option must see why nothing ran.
void reportOptionError(const std::string& problem) {
    const std::string text = problem + "\n" + usageLine() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The option being applied: its name as the error line shows it (the letter of a known option, the argument
// as typed for one that no option uses) and what its value must be.
struct OptionInUse {
    std::string name;
    const char* valueKind;
};

void reportBadValue(const OptionInUse& option, const std::vector<std::string>& switchArgs) {
    std::string got;
    if (switchArgs.empty()) {
        got = "nothing";
    } else if (switchArgs.size() > 1) {
        got = std::to_string(switchArgs.size()) + " values";
    } else if (switchArgs[0].empty()) {
        got = "an empty value";
    } else {
        got = asTyped(switchArgs[0]);
    }
    reportOptionError("option " + option.name + " takes " + option.valueKind + ", got " + got);
}

bool takeValue(const OptionInUse& option, const std::vector<std::string>& switchArgs, std::string& setting) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (switchArgs.size() != 1) reportBadValue(option, switchArgs);
        SANITY_CHECK(switchArgs.size() == 1);
        setting = switchArgs[0];
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A value that must have a first character to be read by: an empty one is refused as a missing one is.
bool takeNonEmptyValue(const OptionInUse& option, const std::vector<std::string>& switchArgs, std::string& setting) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!takeValue(option, switchArgs, setting)) QVL_LEAVE
        if (setting.empty()) reportBadValue(option, switchArgs);
        SANITY_CHECK(! setting.empty());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool takeNumber(const OptionInUse& option, const std::vector<std::string>& switchArgs, int64_t& value) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const bool isNumber = switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0]);
        if (!isNumber) reportBadValue(option, switchArgs);
        SANITY_CHECK_AS("switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0])", isNumber);
        value = Utils::stringToInt(switchArgs[0]);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Milliseconds into microseconds; a value whose microseconds do not fit 64 bits is refused like a
// malformed one.
bool takeMilliseconds(const OptionInUse& option, const std::vector<std::string>& switchArgs,
                      int64_t& microseconds) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        int64_t milliseconds = 0;
        if (!takeNumber(option, switchArgs, milliseconds)) QVL_LEAVE
        // An overflowing value fails as a malformed one does.
        const bool fits = milliseconds <= std::numeric_limits<int64_t>::max() / 1000;
        if (!fits) reportBadValue(option, switchArgs);
        SANITY_CHECK_AS("switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0])", fits);
        microseconds = milliseconds * 1000;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A name that others could not address is refused here, with the rule it breaks.
bool takeCoordinatorName(const OptionInUse& option, const std::vector<std::string>& switchArgs, bool isShortName,
                         std::string& setting) {
    std::string name;
    if (!takeValue(option, switchArgs, name)) return false;
    if (!(isShortName ? InternalCoordinator::isValidCoordinatorShortName(name)
                      : InternalCoordinator::isValidCoordinatorName(name))) {
        const std::string kind = std::string(option.valueKind) + " (" +
                                 (isShortName ? InternalCoordinator::COORDINATOR_SHORT_NAME_RULE
                                              : InternalCoordinator::COORDINATOR_NAME_RULE) +
                                 ")";
        reportBadValue(OptionInUse {option.name, kind.c_str()}, switchArgs);
    }
    if (!InternalCoordinator::checkCoordinatorName(name, isShortName)) return false;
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
    return applyCmdLineArg(option, std::string("-") + static_cast<char>(option), std::move(switchArgs));
}

bool InternalCoordinator::applyCmdLineArg(int option, const std::string& typed, std::vector<std::string> switchArgs) {
    bool retVal = false;
    RuntimeContext::Settings& settings = RuntimeContext::settings();
    QVL_BLOCK_BEGIN
        const OptionForm* form = findOptionForm(option);
        const OptionInUse use {form != nullptr ? std::string("-") + form->letter : asTyped(typed),
                               form != nullptr ? form->valueKind : nullptr};
        bool success = true;
        bool valueTaken = true;
        int64_t number = 0;
        std::string value;
        switch (option) {
        case 'D': valueTaken = takeValue(use, switchArgs, sState.settings.callBackId); break;
        case 'd': sState.settings.updateSessionData = true; break;
        case 'e':
            valueTaken = takeNumber(use, switchArgs, number);
            if (valueTaken) settings.consoleEcho = number < 0 || number > 3 ? 0 : static_cast<int32_t>(number);
            break;
        case 'F':
            valueTaken = takeValue(use, switchArgs, value);
            if (valueTaken) sState.settings.startupScriptFile = Dirs::fullPath(value, Dirs::PATH_SEPARATOR);
            break;
        case 'f':
            // "-" is standard input and stays as it is.
            valueTaken = takeValue(use, switchArgs, value);
            if (valueTaken) settings.scriptFile = value == "-" ? value : Dirs::fullPath(value, Dirs::PATH_SEPARATOR);
            break;
        case 'I':
            settings.readStdIn = true;
            settings.isInteractive = false;
            break;
        case 'i': settings.isInteractive = true; break;
        case 'N': valueTaken = takeCoordinatorName(use, switchArgs, true, sState.settings.coordinatorShortName); break;
        case 'n': valueTaken = takeCoordinatorName(use, switchArgs, false, settings.coordinatorName); break;
        case 'o': valueTaken = takeMilliseconds(use, switchArgs, settings.remoteTimeoutMicroseconds); break;
        case 'P': valueTaken = takeValue(use, switchArgs, settings.promptContinuation); break;
        case 'p': valueTaken = takeValue(use, switchArgs, settings.prompt); break;
        case 'q': valueTaken = takeValue(use, switchArgs, sState.settings.optionQValue); break;
        case 'r': valueTaken = takeValue(use, switchArgs, sState.settings.remoteCoordinator); break;
        case 's': sState.settings.isServer = true; break;
        case 't':
            // Only a value starting with y or n (either case) changes the setting.
            valueTaken = takeNonEmptyValue(use, switchArgs, value);
            if (valueTaken) {
                const int first = std::tolower(static_cast<unsigned char>(value[0]));
                if (first == 'y') {
                    sState.settings.runTests = true;
                    LOG_NOTE("startup tests: on");
                } else if (first == 'n') {
                    sState.settings.runTests = false;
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
        case 'w': valueTaken = takeMilliseconds(use, switchArgs, sState.settings.delayQuitMicroseconds); break;
        default:
            reportOptionError("unknown option " + use.name);
            success = false;
            break;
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
        // Each option's argument as typed (its last occurrence), for the error line of one no option uses.
        std::map<unsigned char, std::string> typedOptions;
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
                typedOptions[static_cast<unsigned char>(option)] = argument;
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
        // A value option at the end of the arguments: the user asked for something and would get nothing.
        if (option >= 0) {
            reportBadValue(OptionInUse {std::string("-") + static_cast<char>(option),
                                        findOptionForm(option)->valueKind},
                           {});
            LOG_ERROR(Utils::stringFormat("option -%c has no value", option));
            QVL_LEAVE
        }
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
            VERIFY_AS("processCmdLineArg(iter->first, iter->second)",
                      applyCmdLineArg(iter->first, typedOptions[iter->first], iter->second));
        }
        QVL_LEAVE_IF_LEFT

        // A remote run sends a script file: without one, or with standard input in its place, there is nothing
        // to send (the URL and the file may also come from the configuration).
        const std::string& scriptFile = RuntimeContext::settings().scriptFile;
        if (!sState.settings.remoteCoordinator.empty() && (scriptFile.empty() || scriptFile == "-")) {
            reportOptionError(REMOTE_WITHOUT_SCRIPT_TEXT);
            QVL_CHECK_FAIL(logError, REMOTE_WITHOUT_SCRIPT_TEXT)
        }

        LOG_NOTE(Utils::stringFormat("cmdLine: %s", cmdLine.c_str()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
