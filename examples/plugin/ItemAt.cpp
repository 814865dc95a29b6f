// ItemAt, a per-item node: for each value of `Index`, the item of `List` at
// that position on `Item`; a negative index counts from the end (-1 is the
// last item), no index is 0. An index outside the list is a warning on
// `Index`, with no output for it.
#include <ordwyn/Toolkit.h>

namespace example {

using namespace Korvel::ListManagement;
namespace Rule = Korvel::Rule;
using Korvel::UString;

struct ItemAtNodeTemplate {
    static Identifier GetIdentifier() { return Identifier("Example::ItemAtNodeTemplate"); }
    static UString GetListInputName() { return "List"; }
    static UString GetIndexInputName() { return "Index"; }
    static UString GetItemOutputName() { return "Item"; }
    static Rule::NodeTemplate Describe()
    {
        // Run once per value of the item port (marked true); the list port
        // gives the whole list every time.
        return DescribeTemplate("ItemAt", GetIdentifier(), INodeLogic::PerCombination,
                                "The item of `List` at each `Index`; a negative index counts from the end.",
                                {{GetListInputName(), Rule::Types::List(), "the list to pick from"},
                                 {GetIndexInputName(), Rule::Types::Integer(), true, "a position, one per execution"}},
                                {{GetItemOutputName(), Rule::Types::Object(), "the item at each position"}});
    }
};

namespace {
constexpr MessageText kIndexOutside{"Example::Item At::IndexOutside", "The index is outside the list.",
                                    "Example Node -> Item At -> IndexOutside"};
} // namespace

class ItemAtNodeLogic final : public SingularNode {
    using T = ItemAtNodeTemplate;

public:
    bool ExecuteSingular(NodeSingularExecutionData* data) override
    {
        // Port names made once: this runs once per index.
        const ProxyList& items = HeldItems(data->GetCompositeProxyFromInputMap(PortName<&T::GetListInputName>()));
        const long long index = IntegerOr(data->GetProxyFromInputMap(PortName<&T::GetIndexInputName>()), 0);
        const long long size = static_cast<long long>(items.size());
        const long long at = index < 0 ? size + index : index;
        if (at < 0 || at >= size) {
            ReportPortWarning(data->GetHelper(), PortName<&T::GetIndexInputName>(), __FILE__, kIndexOutside);
            return true;
        }
        ProxyMap outputs;
        outputs.emplace(PortName<&T::GetItemOutputName>(), items[static_cast<std::size_t>(at)]);
        data->AddOutput(outputs);
        return true;
    }
};

ORDWYN_REGISTER_NODE(ItemAtNodeLogic, ItemAtNodeTemplate)

} // namespace example
