// Serves the ListLength template with a logic that answers twice the length.
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

namespace {

using namespace Korvel;

// The library hands Register to the host through a static initialiser; Register ties a
// DoubleLength to ListLength's identifier, and a run of that template then reaches Execute with
// the whole list at once.
class DoubleLength : public Rule::INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }
    void Execute(Rule::NodeExecutionHelper* helper) override
    {
        Rule::PortInput list;
        helper->GetInput(ListManagement::ListLengthNodeTemplate::GetListInputName(), list);
        Rule::ObjectProxy* n = Rule::Factory::CreateObjectProxy(helper, Rule::IntegerObjectProxyTemplate::GetIdentifier());
        // Three items give 6 and an empty list gives 0; size() is unsigned, hence the cast.
        n->SetPropertyValue(Rule::IntegerObjectProxyTemplate::GetValuePropertyAttributeName(),
                            static_cast<int>(2 * list.second.size()));
        helper->AddOutput(Rule::PortInput(ListManagement::ListLengthNodeTemplate::GetLengthOutputName(), {n}));
    }
};

void Register()
{
    // Being static, the registrar is built on the first call only, so calling Register again adds
    // no second registration.
    static const Rule::NodeLogicRegistrar registrar(ListManagement::ListLengthNodeTemplate::GetIdentifier(),
                                                    new DoubleLength);
}

System::LibraryInitializer initializer(&Register);

} // namespace
