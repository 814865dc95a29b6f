// A test plug-in with templates of its own, built several times under
// different names (TALLY_NAME) to make clashes: "Tally" counts the items of
// a list; "Sum" adds two integers per combination.
#include "ordwyn/Toolkit.h"

#ifndef TALLY_NAME
// Has to be a string literal, because it is joined to its neighbours by literal concatenation:
// "Tests::" TALLY_NAME "NodeTemplate" becomes "Tests::TallyNodeTemplate".
#define TALLY_NAME "Tally"
#endif

namespace tally {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

struct TallyNodeTemplate {
    // Depends on TALLY_NAME alone, so two builds with the same name claim the same identifier and
    // two with different names do not.
    static Identifier GetIdentifier() { return Identifier("Tests::" TALLY_NAME "NodeTemplate"); }
    static UString GetListInputName() { return UString("List"); }
    static UString GetCountOutputName() { return UString("Count"); }
    static Rule::NodeTemplate Describe()
    {
        // States the same execution mode as TallyNodeLogic::GetExecutionProcess; change the two
        // together.
        return DescribeTemplate(TALLY_NAME, GetIdentifier(), INodeLogic::WholeLists,
                                {{GetListInputName(), Rule::Types::List()}},
                                {{GetCountOutputName(), Rule::Types::Integer()}});
    }
};

class TallyNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    void Execute(NodeExecutionHelper* helper) override
    {
        // The second member holds the port's values. Its size is the answer as it stands, with no
        // entry filtered out, and an empty list counts 0.
        const PortInput list = ReadInput(helper, TallyNodeTemplate::GetListInputName());
        AddOutput(helper, TallyNodeTemplate::GetCountOutputName(),
                  {NewInteger(helper, static_cast<int>(list.second.size()))});
    }
};

ORDWYN_REGISTER_NODE(TallyNodeLogic, TallyNodeTemplate)

struct SumNodeTemplate {
    // Differs from the first template's identifier by the "Sum" in it, so both can be registered
    // from one build.
    static Identifier GetIdentifier() { return Identifier("Tests::" TALLY_NAME "SumNodeTemplate"); }
    static UString GetAInputName() { return UString("A"); }
    static UString GetBInputName() { return UString("B"); }
    static UString GetSumOutputName() { return UString("Sum"); }
    static Rule::NodeTemplate Describe()
    {
        return DescribeTemplate(TALLY_NAME "Sum", GetIdentifier(), INodeLogic::PerCombination,
                                {{GetAInputName(), Rule::Types::Integer(), true}, {GetBInputName(), Rule::Types::Integer(), true}},
                                {{GetSumOutputName(), Rule::Types::Integer()}});
    }
};

// Handles one pair of integers per call, in line with the PerCombination mode its template
// declares.
class SumNodeLogic : public ISingularNodeLogic {
public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        const int a = Rule::IntegerObjectProxy::GetInteger(data->GetProxyFromInputMap(SumNodeTemplate::GetAInputName()));
        const int b = Rule::IntegerObjectProxy::GetInteger(data->GetProxyFromInputMap(SumNodeTemplate::GetBInputName()));
        ProxyMap outputs;
        // The sum is formed in long long because signed int overflow is undefined. The cast back
        // to int then wraps: 2147483647 + 1 comes out as -2147483648.
        outputs.emplace(SumNodeTemplate::GetSumOutputName(),
                        Rule::IntegerObjectProxy::CreateObjectProxy(data->GetHelper()->GetTag(),
                                                                    static_cast<int>(static_cast<long long>(a) + b)));
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE(SumNodeLogic, SumNodeTemplate)

} // namespace tally
