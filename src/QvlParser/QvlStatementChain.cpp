// The statement splitter in front of the read-evaluate-print loop, over two prompted streams.
#include "QvlParser/QvlStatementChain.h"

#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

bool StatementChain::start(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
                           const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent) {
    if (!input || !output || !scope) return false;
    const std::shared_ptr<IOMNode> prompt = OMStored::factory("");
    const std::shared_ptr<OutputStream> pieces = OutputStreamString::factory();
    if (!prompt || !pieces) return false;
    splitterStream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(input, pieces));
    loopStream = std::dynamic_pointer_cast<IOStreamPrompted>(
        IOStreamPrompted::factory(std::dynamic_pointer_cast<InputStream>(pieces), output));
    if (!splitterStream || !loopStream) return false;
    splitterStream->setPrompt(prompt);
    loopStream->setPrompt(prompt);
    // The splitter and the loop share the node they parse into.
    const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
    splitter = InstrumentScriptStreamTask::factory(node, scope, "", splitterStream);
    loop = ParseAndEvalStreamTask::factory(node, scope, loopStream);
    if (!splitter || !loop) return false;
    splitter->setTaskName("stdInTask");
    for (const std::shared_ptr<Task>& task : {splitter, loop}) {
        if (parent) parent->registerChildTask(task);
        Task::startTask(task);
    }
    return true;
}

} // namespace Qvl
