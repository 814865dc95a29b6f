// A test plug-in whose node throws: "Throw" with What 0 throws an int, 1 a
// std::runtime_error, 2 a class of its own that is no std::exception;
// anything else counts the list. Every front end must turn each into its
// documented failure.
#include "ordwyn/Toolkit.h"

#include <stdexcept>

namespace thrower {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

struct Oddity {
    int code;
};

struct ThrowNodeTemplate {
    static Identifier GetIdentifier() { return Identifier("Tests::ThrowNodeTemplate"); }
    static UString GetWhatInputName() { return UString("What"); }
    static UString GetCountOutputName() { return UString("Count"); }
    static Rule::NodeTemplate Describe()
    {
        return DescribeTemplate("Throw", GetIdentifier(), INodeLogic::WholeLists,
                                {{GetWhatInputName(), Rule::Types::List()}},
                                {{GetCountOutputName(), Rule::Types::Integer()}});
    }
};

class ThrowNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput what = ReadInput(helper, ThrowNodeTemplate::GetWhatInputName());
        const int code = what.second.empty() ? -1 : Rule::IntegerObjectProxy::GetInteger(what.second.front());
        if (code == 0) throw 42;
        if (code == 1) throw std::runtime_error("the thrower broke");
        if (code == 2) throw Oddity{2};
        AddOutput(helper, ThrowNodeTemplate::GetCountOutputName(), {NewInteger(helper, static_cast<int>(what.second.size()))});
    }
};

ORDWYN_REGISTER_NODE(ThrowNodeLogic, ThrowNodeTemplate)

} // namespace thrower
