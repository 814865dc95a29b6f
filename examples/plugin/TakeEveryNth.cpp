// TakeEveryNth, a whole-list node: the items of `List` at positions 0, Step,
// 2 x Step, ... on `List`. No step (or a null one) is 1. A step below 1 is an
// error on `Step`, with no output.
#include <ordwyn/Toolkit.h>

namespace example {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

struct TakeEveryNthNodeTemplate {
    static Identifier GetIdentifier() { return Identifier("Example::TakeEveryNthNodeTemplate"); }
    static UString GetListInputName() { return "List"; }
    static UString GetStepInputName() { return "Step"; }
    static UString GetListOutputName() { return "List"; }
    static Rule::NodeTemplate Describe()
    {
        return DescribeTemplate("TakeEveryNth", GetIdentifier(), INodeLogic::WholeLists,
                                "Keeps every `Step`-th item of `List`, starting with the first.",
                                {{GetListInputName(), Rule::Types::List(), "the items to take from"},
                                 {GetStepInputName(), Rule::Types::Integer(), "how far apart the kept items are (1 when not given)"}},
                                {{GetListOutputName(), Rule::Types::List(), "the kept items, in order"}});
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
        // A null step means "not given" here, as a missing one does.
        const ObjectProxy* given = FirstValue(ReadInput(helper, T::GetStepInputName()));
        const int step = given ? IntegerValue(given) : 1;
        if (step < 1) {
            ReportPortError(helper, T::GetStepInputName(), __FILE__, kStepNotPositive);
            return;
        }
        ProxyList taken; // the very proxies that came in: items pass through
        for (std::size_t i = 0; i < list.second.size(); i += static_cast<std::size_t>(step))
            taken.push_back(list.second[i]);
        AddOutput(helper, T::GetListOutputName(), std::move(taken));
    }
};

ORDWYN_REGISTER_NODE(TakeEveryNthNodeLogic, TakeEveryNthNodeTemplate)

} // namespace example
