// The signature of a script function: its name, its parameter names in order and its local variable names.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qvl {

class CompiledFunction;

class FunctionSignature {
public:
    virtual ~FunctionSignature() = default;

    // A new signature with no name entry, no parameters and no locals.
    static std::shared_ptr<FunctionSignature> factory();

    // Adds a local variable name; a name already present stays once. An empty name is refused.
    virtual bool addLocalVariable(const std::string& localVariable);
    // Appends a parameter name. The first entry is the function's name, which may be empty (anonymous
    // function); every later entry must be a non-empty name.
    virtual bool addParameter(const std::string& parameter);
    // The function's name first, then the parameter names in declaration order.
    virtual const std::vector<std::string>& getParameterList() const { return fParameterList; }
    // The local variable names, each once, in ascending byte order so that binding them is deterministic.
    virtual const std::set<std::string>& getLocalVariables() const { return fLocalVariables; }

    // The compiled form of the function's body, made at its first call (null when the body has none), and
    // whether it was made.
    const std::shared_ptr<const CompiledFunction>& compiledForm() const { return fCompiledForm; }
    bool isCompiledFormMade() const { return fCompiledFormMade; }
    void setCompiledForm(std::shared_ptr<const CompiledFunction> form) {
        fCompiledForm = std::move(form);
        fCompiledFormMade = true;
    }

protected:
    FunctionSignature() = default;

    std::vector<std::string> fParameterList;
    std::set<std::string> fLocalVariables;
    std::shared_ptr<const CompiledFunction> fCompiledForm;
    bool fCompiledFormMade = false;
};

} // namespace Qvl
