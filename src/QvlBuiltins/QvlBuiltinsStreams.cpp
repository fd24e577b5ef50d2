// The built-in functions on the standard streams: output, stdOut, stdErr (whose text goes back to the
// requester when the script runs for another coordinator), stdIn and parseScript; and the data messages
// between coordinators, sendData and setDataRequestCallBack.
#include <algorithm>
#include <string>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlService/QvlCallNodeAsFunctionForDataReplyTask.h"
#include "QvlService/QvlEvalThenSendMessageTask.h"
#include "QvlService/QvlHandleDataRequestTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamStdErr.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlPipePacket.h"

namespace Qvl {

// --- output, stdOut, stdErr -----------------------------------------------------------------------------------

namespace {

// The value of a write whose text cannot be made whole.
OMNodePtr errorValue() {
    const std::shared_ptr<OMStored> error = OMStored::undefinedFactory();
    if (error) error->setError();
    return error;
}

} // namespace

void Builtins::ftn_output_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                   OMExpressionLValueResolution& resolution,
                                   const std::shared_ptr<OutputStream>& outputStream) {
    enum : uint32_t { WRITE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OutputStream> stream;
        bool success = false;
        OMNodePtr argumentNode;
        std::string text;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        frame->stream = outputStream ? outputStream : OutputStreamStdOut::factory();
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        frame->argumentNode = thisNode;
        // A value whose text cannot be written whole writes nothing: its value is an Error.
        if (!OMNode::textValueToWrite(*thisNode, frame->text)) {
            result = errorValue();
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, WRITE);
    }
    // The text as it is: no line feed is added.
    QVL_CALL_STEP(frame, WRITE, frame->stream->write_yielding(task, frame->success, frame->text))
    QVL_AFTER_CALL(WRITE)
        // A write that failed has no value; the stream has reported its failure.
        if (frame->success) {
            frame->stream->flush();
            result = frame->argumentNode;
        }
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

namespace {

// The shared body of stdErr (OpCode::STD_ERR) and stdOut (OpCode::STD_OUT): the text goes to the local
// stream, as output writes it; a script run on behalf of another coordinator sends it back there as a
// "stdOut" or "stdErr" message instead, and writes nothing here. While the reader the text goes to has not
// taken what this coordinator holds for it (half the flow window, SiblingCoordinator::FLOW_WINDOW_BYTES, or of the
// bound `pipeHeldBytesPerReaderCap` when that is smaller), the script waits: its
// text is not dropped past the bound, and the waiting holds back no one else.
void ftn_stdErrOrOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                              OpCode opCode, OMExpressionLValueResolution& resolution) {
    enum : uint32_t { WRITE = 1, SEND = 2 };
    // A waiting script looks again at least this often, whether or not it was woken.
    constexpr int64_t kLookAgainMicroseconds = 1000000;
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OutputStream> stream;
        OMNodePtr argument;
        std::shared_ptr<const IObject> targetAddressObj;
        // The text sent back in pieces, and how much of it has gone.
        std::string text;
        size_t sent = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result = OMStored::undefinedFactory();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        result = thisNode;
        if (const std::shared_ptr<EvalThenSendMessageTask> served =
                frame.task().findSelfOrAncestor<EvalThenSendMessageTask>()) {
            // The script runs for another coordinator: the text goes back there.
            frame->argument = thisNode;
            frame->targetAddressObj = served->getDestinationAddressObj();
            QVL_NEXT(frame, SEND);
        }
        frame->stream = opCode == OpCode::STD_ERR ? OutputStreamStdErr::factory() : OutputStreamStdOut::factory();
        QVL_NEXT(frame, WRITE);
    }
    case SEND: {
        const std::shared_ptr<const IObject> targetAddressObj = frame->targetAddressObj;
        ASSIGN_CONST_TYPED(IAddress, targetAddress, targetAddressObj);
        const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        SANITY_CHECK(internalCoordinator);
        if (internalCoordinator->waitForRoomAtReader(targetAddressObj, task)) {
            QVL_WAIT_UNTIL(frame, SEND, TaskClock::fromNow(kLookAgainMicroseconds));
        }
        if (frame->argument) {
            if (!OMNode::textValueToWrite(*frame->argument, frame->text)) {
                result = errorValue();
                QVL_FINISH(frame);
            }
            frame->argument.reset();
        }
        // A text longer than one message holds goes in pieces, each in turn when there is room at the reader,
        // which writes them one after the other: it arrives whole. A piece's line is at most four times its
        // length once escaped, well within a message.
        constexpr size_t kPieceBytes = PipePacket::MAX_STRING_LENGTH / 8;
        const bool whole = frame->sent == 0 && frame->text.size() <= kPieceBytes;
        const std::shared_ptr<IOMNode> messageNode =
            OMStored::factory(whole ? std::move(frame->text) : frame->text.substr(frame->sent, kPieceBytes));
        frame->sent = whole ? 0 : std::min(frame->text.size(), frame->sent + kPieceBytes);
        ASSIGN_TYPED(IMessage, message, Message::factoryFromSenderDestinationAddressOpCodeOMNode( internalCoordinator, targetAddress, opCode, messageNode));
        SANITY_CHECK(internalCoordinator->queueMessage(message));
        if (!whole && frame->sent < frame->text.size()) QVL_NEXT(frame, SEND);
        QVL_FINISH(frame);
    }
    QVL_CALL_STEP(frame, WRITE,
                  Builtins::ftn_output_yielding(task, result, accessType, scope, resolution, frame->stream))
    QVL_AFTER_CALL(WRITE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace

void Builtins::ftn_stdErr_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_ERR, resolution);
}

void Builtins::ftn_stdOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_OUT, resolution);
}

// --- stdIn ----------------------------------------------------------------------------------------------------

void Builtins::ftn_stdIn_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                  OMExpressionLValueResolution& resolution) {
    enum : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<IOStreamPrompted> ioStream;
        std::string line;
        OMNodePtr promptNode;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // The task's own prompted stream, so that the line is taken from what the task reads; else one over
        // the coordinator's streams, made for this call.
        std::shared_ptr<IOStreamPrompted>& ioStream = frame->ioStream;
        ioStream = std::dynamic_pointer_cast<IOStreamPrompted>(frame.task().getInputStream());
        if (!ioStream) {
            ioStream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(nullptr, nullptr));
        }
        SANITY_CHECK(ioStream);
        if (resolution.getArgumentCount() > 0) frame->promptNode = resolution.getArgument(0);
        ioStream->setPrompt(frame->promptNode);
        frame.task().pushInteractionLevel(AsyncIOType::ASYNC_IO);
        QVL_NEXT(frame, READ);
    }
    QVL_CALL_STEP(frame, READ, frame->ioStream->readLine_yielding(task, frame->line))
    QVL_AFTER_CALL(READ)
        frame.task().popInteractionLevel();
        frame->ioStream->setPrompt(nullptr);
        // The line is taken: whoever reads the stream next goes on after it instead of reading it again.
        for (size_t k = 0; k < frame->line.size(); ++k) frame->ioStream->advance();
        result = OMStored::undefinedFactory();
        SANITY_CHECK(result);
        // A line past the text cap is taken all the same; its value is an Error.
        if (frame->line.size() > OMStored::maxTextLength()) {
            SANITY_CHECK(OMNode::setTextTooLong(*result));
            QVL_FINISH(frame);
        }
        SANITY_CHECK(result->set(frame->line));
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// --- parseScript ----------------------------------------------------------------------------------------------

namespace {

// How a parseScript call decides that it has collected enough.
enum class CollectUntil : int32_t {
    NEXT_SLICE = 0,   // "noWait": what the splitter produced in one further slice
    DEADLINE = 1,     // "timeOut": until the deadline has passed
    INPUT_WANTED = 2, // "prompt": until the splitter waits for more input, with what it produced (maybe nothing)
};

// The splitter's input and output string streams, as found through its prompted stream.
struct SplitterStreams {
    std::shared_ptr<IOStreamPrompted> ioStream;
    std::shared_ptr<InputStreamString> inputStreamString;
    std::shared_ptr<OutputStreamString> outputStreamString;
};

// What the splitter has written since it was last taken; a splitter that waited for it to be taken goes on.
std::string takeStatements(InstrumentScriptStreamTask& splitter, OutputStreamString& output) {
    std::string taken = output.getAndClearString();
    if (!taken.empty()) splitter.wake();
    return taken;
}

// The splitter waits for more input: it has read all that was fed and written the statements it completed, which
// the caller has taken (or it has ended, and nothing more comes).
bool splitterWantsInput(InstrumentScriptStreamTask& splitter) {
    if (splitter.isTaskCompleted()) return true;
    return splitter.isWaiting() && !splitter.isInputPending();
}

bool findSplitterStreams(const std::shared_ptr<InstrumentScriptStreamTask>& splitter, SplitterStreams& streams) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IOStreamPrompted>& ioStream = streams.ioStream =
            std::dynamic_pointer_cast<IOStreamPrompted>(splitter->getInputStream());
        SANITY_CHECK(ioStream);
        const std::shared_ptr<InputStreamString>& inputStreamString = streams.inputStreamString =
            std::dynamic_pointer_cast<InputStreamString>(ioStream->getNestedInputStream());
        SANITY_CHECK(inputStreamString);
        const std::shared_ptr<OutputStreamString>& outputStreamString = streams.outputStreamString =
            std::dynamic_pointer_cast<OutputStreamString>(ioStream->getNestedOutputStream());
        SANITY_CHECK(outputStreamString);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A new splitter named `name` under the running task, over new string streams, in a scope of kind 2 under the
// calling scope.
bool makeSplitter(Task& runningTask, const std::string& name, const std::string& optionsText, const OMScopePtr& scope,
                  std::shared_ptr<InstrumentScriptStreamTask>& splitter, SplitterStreams& streams) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<InputStreamString>& inputStreamString = streams.inputStreamString =
            std::dynamic_pointer_cast<InputStreamString>(InputStreamString::factory(""));
        SANITY_CHECK(inputStreamString);
        const std::shared_ptr<OutputStreamString>& outputStreamString = streams.outputStreamString =
            std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
        SANITY_CHECK(outputStreamString);
        const std::shared_ptr<IOStreamPrompted>& ioStream = streams.ioStream =
            std::dynamic_pointer_cast<IOStreamPrompted>(
                IOStreamPrompted::factory(inputStreamString, outputStreamString));
        SANITY_CHECK(ioStream);
        // The prompt would land among the statements: the empty prompt keeps a configured one out.
        ioStream->setPrompt(OMStored::factory(""));
        const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
        SANITY_CHECK(node);
        const OMScopePtr parserScope = RuntimeContext::scopeFactory(scope, OMScope::FUNCTION_SCOPE);
        SANITY_CHECK(parserScope);
        const std::shared_ptr<InstrumentScriptStreamTask>& instrumentScriptStreamTask = splitter =
            std::dynamic_pointer_cast<InstrumentScriptStreamTask>(
                InstrumentScriptStreamTask::factory(node, parserScope, optionsText, ioStream));
        SANITY_CHECK(instrumentScriptStreamTask);
        splitter->setTaskName(name);
        runningTask.registerChildTask(splitter);
        Task::startTask(splitter);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace

void Builtins::ftn_parseScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                                        OMExpressionLValueResolution& resolution) {
    enum : uint32_t { COLLECT = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMStored> callback;
        std::string collectedText;
        std::shared_ptr<InstrumentScriptStreamTask> splitter;
        SplitterStreams streams;
        std::string newText;
        CollectUntil collectUntil = CollectUntil::NEXT_SLICE;
        TaskClock::TimePoint deadline{};
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (!Builtins::hasArguments(resolution, 1)) QVL_FINISH(frame);
        const OMNodePtr nameNode = resolution.getArgument(0);
        const std::string name = nameNode && nameNode->getType() == OMType::String ? nameNode->getAsString() : "";
        if (name.empty()) QVL_FINISH(frame);
        // The input: an empty Array is none; an Array stands for its element 0 and passes its element 1, when
        // a String, to a new splitter as its options text.
        OMNodePtr inputNode = resolution.getArgumentCount() > 1 ? resolution.getArgument(1) : OMNodePtr();
        std::string optionsText;
        if (inputNode && inputNode->getType() == OMType::Array) {
            const OMNodePtr array = inputNode;
            inputNode = array->getSize() > 0 ? array->getOMNode(size_t{0}) : OMNodePtr();
            const OMNodePtr optionsNode = array->getSize() > 1 ? array->getOMNode(size_t{1}) : OMNodePtr();
            if (optionsNode && optionsNode->getType() == OMType::String) optionsText = optionsNode->getAsString();
        }
        const bool close = !inputNode || inputNode->getType() == OMType::Undefined;
        frame->splitter = std::dynamic_pointer_cast<InstrumentScriptStreamTask>(Task::getTaskByName(name));
        if (close) {
            // The named splitter ends and gives up its name; the call's value is the empty text.
            if (frame->splitter) frame->splitter->exit();
            result = OMStored::factory("");
            QVL_FINISH(frame);
        }
        if (frame->splitter) {
            SANITY_CHECK(findSplitterStreams(frame->splitter, frame->streams));
        } else {
            SANITY_CHECK(makeSplitter(frame.task(), name, optionsText, scope, frame->splitter, frame->streams));
        }
        if (inputNode->getType() == OMType::String) {
            frame->streams.inputStreamString->appendInput(inputNode->getAsString());
        }
        frame->deadline = TaskClock::now();
        for (uint64_t k = 2; k < resolution.getArgumentCount(); ++k) {
            const OMNodePtr option = resolution.getArgument(k);
            if (!option) continue;
            switch (option->getType()) {
            case OMType::Function: {
                const std::shared_ptr<OMStored> callBackFunction = std::dynamic_pointer_cast<OMStored>(option);
                EXPECTED(callBackFunction);
                frame->callback = callBackFunction;
                break;
            }
            case OMType::String: {
                const std::string mode = option->getAsString();
                if (mode == "noWait") frame->collectUntil = CollectUntil::NEXT_SLICE;
                if (mode == "timeOut") frame->collectUntil = CollectUntil::DEADLINE;
                if (mode == "prompt") frame->collectUntil = CollectUntil::INPUT_WANTED;
                break;
            }
            case OMType::Int: {
                const int64_t milliseconds = option->getInt();
                if (milliseconds < 0) break;
                const int64_t microseconds =
                    milliseconds > INT64_MAX / 1000 ? INT64_MAX : milliseconds * 1000;
                frame->deadline =
                    TaskClock::addMicroseconds(frame->deadline, microseconds, TaskClock::TimePoint::max());
                break;
            }
            default:
                break;
            }
        }
        frame->newText = takeStatements(*frame->splitter, *frame->streams.outputStreamString);
        QVL_YIELD(frame, COLLECT);
    }
    // Once per slice: what the splitter wrote in the meantime.
    case COLLECT: {
        frame->newText += takeStatements(*frame->splitter, *frame->streams.outputStreamString);
        frame->collectedText += frame->newText;
        if (frame->callback) {
            const OMArgList arguments = OMNode::resolvedArgumentListFactory();
            arguments->push_back(OMStored::factory(frame->newText));
            const std::shared_ptr<Task> callbackTask = CallNodeAsFunctionTask::factory(
                frame->callback, false, OMNodePtr(), arguments, scope, scope->getCurrentScriptFilePath());
            if (callbackTask) {
                frame.task().registerChildTask(callbackTask);
                Task::startTask(callbackTask);
            }
        }
        frame->newText.clear();
        if (frame->collectUntil == CollectUntil::DEADLINE && frame->deadline < TaskClock::now()) {
            frame->collectUntil = CollectUntil::NEXT_SLICE;
        }
        // What the splitter completed, once it waits for more input: the empty text for input that holds no whole
        // statement (nothing, a comment, a statement without its line end), which waits there for the next call.
        if (frame->collectUntil == CollectUntil::INPUT_WANTED && splitterWantsInput(*frame->splitter)) {
            frame->collectUntil = CollectUntil::NEXT_SLICE;
        }
        if (frame->collectUntil != CollectUntil::NEXT_SLICE) QVL_YIELD(frame, COLLECT);
        result = OMStored::factory(frame->collectedText);
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

// --- data messages --------------------------------------------------------------------------------------------

void Builtins::ftn_sendData_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                                     OMExpressionLValueResolution& resolution) {
    enum : uint32_t { WAIT = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        Builtins::RemoteRequest remote;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        SANITY_CHECK(internalCoordinator);
        SANITY_CHECK(scope);
        if (!Builtins::hasArguments(resolution, 1)) QVL_FINISH(frame);
        const OMNodePtr dataNode = resolution.getArgument(0);
        if (!dataNode) {
            OMNode::logScriptError("invalid data");
            QVL_FINISH(frame);
        }
        std::string data;
        const std::shared_ptr<OMStored> failure = OMStored::undefinedFactory();
        SANITY_CHECK(failure);
        if (!Builtins::argumentText(*dataNode, data, *failure)) {
            result = failure;
            QVL_FINISH(frame);
        }
        const uint64_t count = resolution.getArgumentCount();
        const std::shared_ptr<CallNodeAsFunctionForDataReplyTask> dataReplyTask =
            task->findSelfOrAncestor<CallNodeAsFunctionForDataReplyTask>();
        const std::shared_ptr<HandleDataRequestTask> registration = task->findSelfOrAncestor<HandleDataRequestTask>();
        OpCode opCode = OpCode::DATA_REQUEST;
        std::string targetText;
        std::string callBackID;
        std::shared_ptr<OMStored> callback;
        int64_t timeoutMicroseconds = Task::NO_TIMEOUT;
        if (dataReplyTask && registration && count == 1) {
            // Inside a data-request callback: the value answers the request.
            opCode = OpCode::DATA_REPLY;
            callBackID = registration->getCallBackID();
            if (callBackID.empty()) {
                OMNode::logScriptError("empty callBack ID");
                QVL_FINISH(frame);
            }
            targetText = dataReplyTask->getSenderAddress();
        } else {
            for (uint64_t i = 1; i < count; ++i) {
                const OMNodePtr option = resolution.getArgument(i);
                if (!option) continue;
                switch (option->getType()) {
                case OMType::Function:
                    callback = OMStored::rewrapFactory(*option);
                    break;
                case OMType::Int:
                    timeoutMicroseconds = Builtins::microsecondsFromMilliseconds(option->getInt());
                    break;
                case OMType::String:
                    if (targetText.empty()) targetText = option->getAsString();
                    else callBackID = option->getAsString();
                    break;
                default:
                    break;
                }
            }
            if (targetText.empty()) targetText = "qvl:////default";
            if (callBackID.empty()) callBackID = "net.quorvalen.callbackid.commandline.default";
        }
        std::string tail;
        std::shared_ptr<IObject> targetAddress = Address_abstract::factoryFromURL(targetText, tail);
        if (!targetAddress) {
            OMNode::logScriptError("invalid target address");
            QVL_FINISH(frame);
        }
        frame->remote.timeoutMicroseconds = timeoutMicroseconds;
        frame->remote.wait = timeoutMicroseconds > 0;
        frame->remote.task = internalCoordinator->sendDataToRemote(
            task, std::move(targetAddress), data, opCode, callBackID, scope->getCurrentScriptFilePath(),
            callback, timeoutMicroseconds, scope);
        SANITY_CHECK_AS("sendDataToRemoteTask", frame->remote.task);
        if (!frame->remote.wait) {
            result = OMStored::factory(true);
            QVL_FINISH(frame);
        }
        Builtins::markWaitedFor(frame->remote);
        QVL_NEXT(frame, WAIT);
    }
    case WAIT:
        if (!frame->remote.task->isTaskCompleted()) QVL_WAIT(frame, WAIT);
        result = Builtins::remoteRequestOutcome(frame->remote);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

OMNodePtr Builtins::ftn_setDataRequestCallBack(AccessType, const OMScopePtr& scope,
                                              OMExpressionLValueResolution& resolution) {
    const OMNodePtr retVal = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr idNode = resolution.getArgument(0);
        if (!idNode) {
            OMNode::logScriptError("invalid callBack ID");
            QVL_LEAVE
        }
        std::string callBackID;
        if (!Builtins::argumentText(*idNode, callBackID, *retVal)) QVL_LEAVE
        if (callBackID.empty()) {
            OMNode::logScriptError("empty callBack ID");
            QVL_LEAVE
        }
        std::shared_ptr<OMStored> callBackFunction;
        if (resolution.getArgumentCount() >= 2) {
            callBackFunction = std::dynamic_pointer_cast<OMStored>(resolution.getArgument(1));
        }
        if (!callBackFunction ||
            (callBackFunction->getType() != OMType::Function && callBackFunction->getType() != OMType::Undefined)) {
            callBackFunction = OMStored::undefinedFactory();
        }
        const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) {
            LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        const std::string scriptFilePath = scope ? scope->getCurrentScriptFilePath() : std::string();
        internalCoordinator->setDataRequestCallBack(scope, callBackID, callBackFunction, scriptFilePath);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
