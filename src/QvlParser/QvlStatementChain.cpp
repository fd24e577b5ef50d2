// The read-evaluate-print loop over a prompted stream of standard input.
#include "QvlParser/QvlStatementChain.h"

#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

bool StatementChain::start(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
                           const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent) {
    if (!make(input, output, scope, parent)) return false;
    Task::startTask(loop);
    return true;
}

bool StatementChain::make(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
                          const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent) {
    if (!input || !output || !scope) return false;
    const std::shared_ptr<IOMNode> prompt = OMStored::factory("");
    if (!prompt) return false;
    loopStream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(input, output));
    if (!loopStream) return false;
    loopStream->setPrompt(prompt);
    // Every statement read has its line end, the last one too: its value is printed like the others.
    loopStream->setEndsLastLine(true);
    loop = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), scope, loopStream);
    if (!loop) return false;
    if (parent) parent->registerChildTask(loop);
    return true;
}

} // namespace Qvl
