// TakeEveryNth: the items of `List` at positions 0, Step, 2 x Step, ... in
// order, on `List`. No step (or a null one) is 1: every item. A step of 0 or
// below: an error on `Step` and no output. An empty list: an empty output.
#include <ordwyn/Toolkit.h>

namespace example {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

// The template: the name documents use, the ports with their value types,
// and how the host runs the logic (on whole lists).
struct TakeEveryNthNodeTemplate {
    static Identifier GetIdentifier() { return Identifier("Example::TakeEveryNthNodeTemplate"); }
    static UString GetListInputName() { return UString("List"); }
    static UString GetStepInputName() { return UString("Step"); }
    static UString GetListOutputName() { return UString("List"); }
    static Rule::NodeTemplate Describe()
    {
        return DescribeTemplate("TakeEveryNth", GetIdentifier(), INodeLogic::WholeLists,
                                {{GetListInputName(), Rule::Types::List()}, {GetStepInputName(), Rule::Types::Integer()}},
                                {{GetListOutputName(), Rule::Types::List()}});
    }
};

namespace {
constexpr MessageText kStepNotPositive{"Example::Take Every Nth::StepNotPositive", "The step must be positive!",
                                       "Example Node -> Take Every Nth -> StepNotPositive"};
} // namespace

class TakeEveryNthNodeLogic final : public ListNode {
    using T = TakeEveryNthNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        // A null step is "not given" here, as a missing one is: 1.
        const ObjectProxy* given = FirstValue(ReadInput(helper, T::GetStepInputName()));
        const int step = given ? IntegerValue(given) : 1;
        if (step <= 0) {
            ReportPortError(helper, T::GetStepInputName(), __FILE__, kStepNotPositive);
            return;
        }
        ProxyList taken;
        for (std::size_t i = 0; i < list.second.size(); i += static_cast<std::size_t>(step))
            taken.push_back(list.second[i]);
        AddOutput(helper, T::GetListOutputName(), std::move(taken));
    }
};

ORDWYN_REGISTER_NODE(TakeEveryNthNodeLogic, TakeEveryNthNodeTemplate)

} // namespace example
