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
constexpr int64_t LARGEST_NUMBER = std::numeric_limits<int64_t>::max();

// How an option's value is read: a flag has none; every other option takes one value, in the next argument.
enum class ValueKind { NONE, TEXT, NON_EMPTY_TEXT, NUMBER, MILLISECONDS, COORDINATOR_NAME, COORDINATOR_SHORT_NAME };

// The options in the order the usage line lists them. An option that takes a value says how it is read, what
// it is (for its error line) and how the usage line shows it; a flag has neither.
struct OptionForm {
    char letter;
    ValueKind kind;
    const char* valueKind;
    const char* usageValue;
};
constexpr OptionForm kOptionForms[] = {
    {'c', ValueKind::TEXT, "a configuration file path", "file"},
    {'D', ValueKind::TEXT, "a callback id", "id"},
    {'d', ValueKind::NONE, nullptr, nullptr},
    {'e', ValueKind::NUMBER, "a number (the echo mode, 0 to 3)", "0-3"},
    {'F', ValueKind::TEXT, "a start-up script file path", "file"},
    {'f', ValueKind::TEXT, "a script file path or -", "file|-"},
    {'I', ValueKind::NONE, nullptr, nullptr},
    {'i', ValueKind::NONE, nullptr, nullptr},
    {'N', ValueKind::COORDINATOR_SHORT_NAME, "a coordinator short name", "name"},
    {'n', ValueKind::COORDINATOR_NAME, "a coordinator name", "name"},
    {'o', ValueKind::MILLISECONDS, "a number of milliseconds", "ms"},
    {'P', ValueKind::TEXT, "a continuation prompt", "text"},
    {'p', ValueKind::TEXT, "a prompt", "text"},
    {'q', ValueKind::TEXT, "a text", "text"},
    {'r', ValueKind::NON_EMPTY_TEXT, "a coordinator URL", "url"},
    {'s', ValueKind::NONE, nullptr, nullptr},
    {'t', ValueKind::NON_EMPTY_TEXT, "y or n", "y|n"},
    {'v', ValueKind::NONE, nullptr, nullptr},
    {'w', ValueKind::MILLISECONDS, "a number of milliseconds", "ms"},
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
    return form != nullptr && form->kind != ValueKind::NONE;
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

// The line for a value option whose values are not what it takes; for a name, with the rule it must follow.
std::string badValueText(const OptionForm& form, const std::vector<std::string>& switchArgs) {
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
    std::string kind = form.valueKind;
    if (form.kind == ValueKind::COORDINATOR_NAME) kind = kind + " (" + InternalCoordinator::COORDINATOR_NAME_RULE + ")";
    if (form.kind == ValueKind::COORDINATOR_SHORT_NAME)
        kind = kind + " (" + InternalCoordinator::COORDINATOR_SHORT_NAME_RULE + ")";
    return std::string("option -") + form.letter + " takes " + kind + ", got " + got;
}

const char* const NOT_A_NUMBER_CHECK = QVL_SANITY_CHECK_TEXT("switchArgs.size() == 1 && Utils::isNumeric(switchArgs[0])");

// An option read with its values, reporting nothing: the value (the text, and for a number option the
// number, milliseconds already in microseconds), or what is wrong: the line for the user and the checking line,
// a note of the log.
struct OptionReading {
    std::string text;
    int64_t number = 0;
    std::string problem;
    std::string checkLine;
};

// `typed`: the option as the command line gave it, which the line for a letter no option uses shows.
OptionReading readOption(int option, const std::string& typed, const std::vector<std::string>& switchArgs) {
    OptionReading reading;
    const OptionForm* form = findOptionForm(option);
    if (form == nullptr) {
        reading.problem = "unknown option " + asTyped(typed);
        reading.checkLine = QVL_SANITY_CHECK_TEXT("success");
        return reading;
    }
    if (form->kind == ValueKind::NONE) return reading;
    const auto refuse = [&reading, form, &switchArgs](std::string checkLine) {
        reading.problem = badValueText(*form, switchArgs);
        reading.checkLine = std::move(checkLine);
    };
    const bool isNumber = form->kind == ValueKind::NUMBER || form->kind == ValueKind::MILLISECONDS;
    if (switchArgs.size() != 1) {
        refuse(isNumber ? NOT_A_NUMBER_CHECK : QVL_SANITY_CHECK_TEXT("switchArgs.size() == 1"));
        return reading;
    }
    reading.text = switchArgs[0];
    switch (form->kind) {
    case ValueKind::NONE:
    case ValueKind::TEXT:
        break;
    case ValueKind::NON_EMPTY_TEXT:
        // A value that must have a first character to be read by (-t), or that an empty one would quietly turn into
        // another run (-r '' from an unset variable runs the script here): refused as a missing one is.
        if (reading.text.empty()) refuse(QVL_SANITY_CHECK_TEXT("! setting.empty()"));
        break;
    case ValueKind::NUMBER:
    case ValueKind::MILLISECONDS:
        if (!Utils::isNumeric(reading.text)) {
            refuse(NOT_A_NUMBER_CHECK);
            break;
        }
        // Digits past the 64-bit numbers saturate.
        reading.number = Utils::stringToInt(reading.text);
        if (form->kind == ValueKind::NUMBER) break;
        // Milliseconds whose microseconds do not fit 64 bits saturate too: the setting takes any number past its
        // bound as the bound, with a warning that names the option.
        reading.number = reading.number > LARGEST_NUMBER / 1000 ? LARGEST_NUMBER : reading.number * 1000;
        break;
    case ValueKind::COORDINATOR_NAME:
    case ValueKind::COORDINATOR_SHORT_NAME: {
        // A name that others could not address is refused here, with the rule it breaks.
        std::string fault = InternalCoordinator::describeCoordinatorNameFault(
            reading.text, form->kind == ValueKind::COORDINATOR_SHORT_NAME);
        if (!fault.empty()) refuse(std::move(fault));
        break;
    }
    }
    return reading;
}

// The command line split into options and their values: every argument as given, each option's values (its
// last occurrence), each option as typed, and the letter of a value option left without its value at the end
// (-1 when none).
struct SplitCommandLine {
    std::vector<std::string> arguments;
    std::map<unsigned char, std::vector<std::string>> options;
    std::map<unsigned char, std::string> typedOptions;
    int optionWithoutValue = -1;
};

// Letters are ordered by their byte value, upper case before lower case. With no -f, the first plain word is
// the script file: `qvl script.qvs` runs it.
SplitCommandLine splitCommandLine(int argc, const char* const* argv) {
    SplitCommandLine line;
    std::vector<std::string> values;
    int expectedValues = 0;
    int option = -1;
    std::string firstPlainWord;
    bool hasPlainWord = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        line.arguments.push_back(argument);
        if (expectedValues == 0) {
            if (argument.size() < 2 || argument[0] != '-') {
                if (!hasPlainWord) firstPlainWord = argument;
                hasPlainWord = true;
                continue;
            }
            option = static_cast<unsigned char>(argument[1]);
            line.typedOptions[static_cast<unsigned char>(option)] = argument;
            expectedValues = takesValue(static_cast<unsigned char>(option)) ? 1 : 0;
        } else {
            values.push_back(argument);
            --expectedValues;
        }
        if (option >= 0 && expectedValues == 0) {
            line.options[static_cast<unsigned char>(option)] = std::move(values);
            values.clear();
            option = -1;
        }
    }
    line.optionWithoutValue = option;
    if (option < 0 && hasPlainWord && line.options.count('f') == 0) line.options['f'] = {firstPlainWord};
    return line;
}

// The line for a value option at the end of the arguments: the user asked for something and would get nothing.
std::string valueMissingText(int option) { return badValueText(*findOptionForm(option), {}); }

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
        OptionReading reading = readOption(option, typed, switchArgs);
        if (!reading.problem.empty()) {
            // The user's two lines say it all; the checking line is a note, for a log that asks for notes.
            reportOptionError(reading.problem);
            QVL_CHECK_FAIL(logNote, reading.checkLine.c_str())
        }
        std::string& value = reading.text;
        const int64_t number = reading.number;
        switch (option) {
        case 'D': sState.settings.callBackId = std::move(value); break;
        case 'd': sState.settings.updateSessionData = true; break;
        case 'e': settings.consoleEcho = number < 0 || number > 3 ? 0 : static_cast<int32_t>(number); break;
        case 'F': sState.settings.startupScriptFile = Dirs::fullPath(value, Dirs::PATH_SEPARATOR); break;
        case 'f':
            // "-" is standard input and stays as it is.
            settings.scriptFile = value == "-" ? value : Dirs::fullPath(value, Dirs::PATH_SEPARATOR);
            break;
        case 'I':
            settings.readStdIn = true;
            settings.isInteractive = false;
            break;
        case 'i': settings.isInteractive = true; break;
        case 'N': sState.settings.coordinatorShortName = std::move(value); break;
        case 'n': settings.coordinatorName = std::move(value); break;
        case 'o': settings.remoteTimeoutMicroseconds = boundedMicroseconds("-o", number); break;
        case 'P': settings.promptContinuation = std::move(value); break;
        case 'p': settings.prompt = std::move(value); break;
        case 'q': sState.settings.optionQValue = std::move(value); break;
        case 'r': sState.settings.remoteCoordinator = std::move(value); break;
        case 's': sState.settings.isServer = true; break;
        case 't': {
            // Only a value starting with y or n (either case) changes the setting.
            const int first = std::tolower(static_cast<unsigned char>(value[0]));
            if (first == 'y') {
                sState.settings.runTests = true;
                LOG_NOTE("startup tests: on");
            } else if (first == 'n') {
                sState.settings.runTests = false;
                LOG_NOTE("startup tests: off");
            }
            break;
        }
        case 'v':
            // The run then ends as soon as the coordinator is idle.
            std::fputs(Utils::getVersionText(), stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
            RuntimeContext::lifecycle().terminating = true;
            break;
        case 'w': sState.settings.delayQuitMicroseconds = boundedMicroseconds("-w", number); break;
        default:
            // -c names a configuration file, which the parse stacks; it sets nothing of its own.
            break;
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::tellCommandLineError(int argc, const char* const* argv) {
    const SplitCommandLine line = splitCommandLine(argc, argv);
    std::string problem;
    if (line.optionWithoutValue >= 0) {
        problem = valueMissingText(line.optionWithoutValue);
    } else {
        // In the order the parse applies them: the names first, then the others by their letter.
        std::vector<unsigned char> order {'n', 'N'};
        for (const auto& entry : line.options) {
            if (entry.first != 'n' && entry.first != 'N') order.push_back(entry.first);
        }
        for (const unsigned char letter : order) {
            const auto found = line.options.find(letter);
            if (found == line.options.end()) continue;
            const auto typed = line.typedOptions.find(letter);
            problem = readOption(letter, typed != line.typedOptions.end() ? typed->second : std::string(),
                                 found->second).problem;
            if (!problem.empty()) break;
        }
        // A remote run without a script to send, as far as the command line tells it: no configuration can
        // be read now, so a -c file, which might name the script, leaves it to the parse.
        const auto remote = line.options.find('r');
        const auto script = line.options.find('f');
        const bool noScript = script == line.options.end() || script->second.empty() || script->second[0].empty() ||
                              script->second[0] == "-";
        if (problem.empty() && remote != line.options.end() && noScript && line.options.count('c') == 0) {
            problem = REMOTE_WITHOUT_SCRIPT_TEXT;
        }
    }
    if (problem.empty()) return false;
    reportOptionError(problem);
    return true;
}

bool InternalCoordinator::parseCommandLineArgs(int argc, const char* const* argv) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::string& appPath = Dirs::getAppPath();
        // 1. Splitting.
        SplitCommandLine line = splitCommandLine(argc, argv);
        std::string cmdLine = appPath;
        for (const std::string& argument : line.arguments) {
            cmdLine += ' ';
            cmdLine += argument;
        }
        if (argc > 0) {
            sState.commandLineArgs.assign(1, appPath);
            sState.commandLineArgs.insert(sState.commandLineArgs.end(), line.arguments.begin(), line.arguments.end());
        }
        // An option error is told in its two lines on standard error (reportOptionError), which are all the start
        // says: the log gets a note, and no check of start-up adds a line of its own (isStartFaultTold).
        if (line.optionWithoutValue >= 0) {
            reportOptionError(valueMissingText(line.optionWithoutValue));
            LOG_NOTE(Utils::stringFormat("option -%c has no value", line.optionWithoutValue));
            sState.startFaultTold = true;
            QVL_LEAVE
        }
        std::map<unsigned char, std::vector<std::string>>& options = line.options;
        std::map<unsigned char, std::string>& typedOptions = line.typedOptions;

        // 2. and 3. The name options give the starting values of the configured names.
        for (const unsigned char nameOption : {'n', 'N'}) {
            const auto coordinatorNameIter = options.find(nameOption);
            if (coordinatorNameIter == options.end()) continue;
            if (!processCmdLineArg(nameOption, coordinatorNameIter->second)) {
                sState.startFaultTold = true;
                QVL_LEAVE
            }
            options.erase(coordinatorNameIter);
        }
        QVL_LEAVE_IF_LEFT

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
        if (!processConfigStack()) {
            // A refused setting has been told in its line.
            SANITY_CHECK(isStartFaultTold());
            QVL_LEAVE
        }
        LOG_NOTE(Utils::stringFormat("coordinator name: %s", getCoordinatorName().c_str()));
        LOG_NOTE(Utils::stringFormat("config file: %s", configFilePath.c_str()));

        // 7. The other options override the configuration; the first failure ends the parse.
        for (auto iter = options.begin(); iter != options.end(); ++iter) {
            if (!applyCmdLineArg(iter->first, typedOptions[iter->first], iter->second)) {
                sState.startFaultTold = true;
                QVL_LEAVE
            }
        }
        QVL_LEAVE_IF_LEFT

        // A remote run sends a script file: without one, or with standard input in its place, there is nothing
        // to send (the URL and the file may also come from the configuration).
        const std::string& scriptFile = RuntimeContext::settings().scriptFile;
        if (!sState.settings.remoteCoordinator.empty() && (scriptFile.empty() || scriptFile == "-")) {
            reportOptionError(REMOTE_WITHOUT_SCRIPT_TEXT);
            sState.startFaultTold = true;
            QVL_CHECK_FAIL(logNote, REMOTE_WITHOUT_SCRIPT_TEXT)
        }

        LOG_NOTE(Utils::stringFormat("cmdLine: %s", cmdLine.c_str()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
