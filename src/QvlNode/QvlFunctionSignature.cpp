// The signature of a script function: name, parameters and local variables.
#include "QvlNode/QvlFunctionSignature.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

std::shared_ptr<FunctionSignature> FunctionSignature::factory() {
    return std::shared_ptr<FunctionSignature>(new FunctionSignature());
}

bool FunctionSignature::addLocalVariable(const std::string& localVariable) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! localVariable.empty());
        fLocalVariables.insert(localVariable);
        // A compiled form was made against the names before: it is made again at the next call.
        fCompiledForm.reset();
        fCompiledFormMade = false;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool FunctionSignature::addParameter(const std::string& parameter) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParameterList.empty() || ! parameter.empty());
        fParameterList.push_back(parameter);
        fCompiledForm.reset();
        fCompiledFormMade = false;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl
