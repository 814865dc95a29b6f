// Builds against the installed toolkit alone: <ordwyn/Toolkit.h> gives a
// plug-in what it may use, and not the library's own catalogue.
#include <ordwyn/Toolkit.h>

#ifdef ORDWYN_REGISTER_NODE_LOGIC
#error "the installed toolkit gives the library's own registration macro"
#endif
#ifndef ORDWYN_REGISTER_NODE
#error "the installed toolkit lacks ORDWYN_REGISTER_NODE"
#endif

namespace Korvel::ListManagement {
// Refused where the toolkit declares the library's catalogue rows (a
// template of this name).
[[maybe_unused]] int CatalogueRow = 0;
} // namespace Korvel::ListManagement

namespace {

using namespace Korvel::ListManagement;

struct CountNodeTemplate {
    static Identifier GetIdentifier() { return Identifier("Consumer::CountNodeTemplate"); }
    static Korvel::Rule::NodeTemplate Describe()
    {
        // Both forms: without descriptions, as before them, and with them.
        Korvel::Rule::NodeTemplate plain = DescribeTemplate("Count", GetIdentifier(), INodeLogic::WholeLists,
                                                            {{"List", Korvel::Rule::Types::List()}},
                                                            {{"Count", Korvel::Rule::Types::Integer()}});
        (void)plain;
        return DescribeTemplate("Count", GetIdentifier(), INodeLogic::WholeLists, "Counts the items of `List`.",
                                {{"List", Korvel::Rule::Types::List(), "the items"}},
                                {{"Count", Korvel::Rule::Types::Integer(), false, "how many"}});
    }
};

class CountNodeLogic final : public ListNode {
    void Execute(NodeExecutionHelper* helper) override
    {
        AddOutput(helper, "Count", {NewInteger(helper, static_cast<int>(ReadInput(helper, "List").second.size()))});
    }
};

ORDWYN_REGISTER_NODE(CountNodeLogic, CountNodeTemplate)

} // namespace
