/*
 * Does the work behind the helpers that node logics call while the host runs them. Input comes
 * from the execution helper as port names paired with lists of proxy pointers, and results go back
 * through the same helper. New values and lists come from the host's factory under an owner the
 * caller names. The message reporters share one path: the text is localised first, then handed to
 * the helper for the node or for one port. Apart from the statics behind the attribute names,
 * nothing is kept between calls.
 */
#include "Toolkit.h"

namespace Korvel::ListManagement {

PortInput ReadInput(NodeExecutionHelper* helper, const UString& portName)
{
    PortInput port;
    helper->GetInput(portName, port);
    return port;
}

PortInputs ReadAllInputs(NodeExecutionHelper* helper, PortOrder order)
{
    PortInputs ports;
    if (order == PortOrder::ByName)
        helper->GetInput(ports);
    else
        helper->GetInputInOrder(ports);
    return ports;
}

// `values` is taken by value and moved on, so a caller that moves its list in avoids copying the
// pointers for this call.
void AddOutput(NodeExecutionHelper* helper, const UString& portName, ProxyList values)
{
    helper->AddOutput(PortInput(portName, std::move(values)));
}

ObjectProxy* NewInteger(NodeExecutionHelper* owner, int value)
{
    ObjectProxy* proxy = Rule::Factory::CreateObjectProxy(owner, Rule::IntegerObjectProxyTemplate::GetIdentifier());
    proxy->SetPropertyValue(IntegerAttribute(), value);
    return proxy;
}

ObjectProxy* NewBoolean(NodeExecutionHelper* owner, bool value)
{
    ObjectProxy* proxy = Rule::Factory::CreateObjectProxy(owner, Rule::BooleanObjectProxyTemplate::GetIdentifier());
    proxy->SetPropertyValue(BooleanAttribute(), value);
    return proxy;
}

ProxyList Items(const ObjectProxy* proxy)
{
    ProxyList items;
    // The list test is false for a null pointer too, so the cast is reached only with a real list
    // proxy; anything else leaves `items` empty.
    if (IsList(proxy)) static_cast<const CompositeObjectProxy*>(proxy)->Get(items);
    return items;
}

// With positions 4, 0, 4 and values a, b, the writes are a to 4, b to 0, then a to 4 again.
// `values` may be empty only when `positions` is, since the first turn reads values[0].
void Scattered(ProxyList& target, const IntegerList& positions, const ProxyList& values)
{
    // The next value; kept below the count of values instead of growing a
    // counter, so that no count of positions can make it overflow.
    std::size_t next = 0;
    const std::size_t n = positions.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The bound keeps the look-ahead inside `positions`: with 40 positions only the first 8
        // turns prefetch. The 1 asks for the place in order to write it.
        if (k + kPrefetchDistance < n) __builtin_prefetch(target.data() + positions[k + kPrefetchDistance], 1);
        target[static_cast<std::size_t>(positions[k])] = values[next];
        if (++next == values.size()) next = 0;
    }
}

CompositeObjectProxy* NewList(OM::Object* owner, const Identifier& type, const ProxyList& items)
{
    CompositeObjectProxy* list = Rule::Factory::CreateCompositeObjectProxy(owner, type);
    if (!items.empty()) list->Set(items);
    return list;
}

UString Localized(const char* sourceFile, const MessageText& message)
{
    return UString(System::L10N::Localize(sourceFile, message.key, message.defaultText, message.comment, nullptr));
}

void ReportError(NodeExecutionHelper* helper, const char* sourceFile, const MessageText& message)
{
    helper->AddError(Localized(sourceFile, message));
}

void ReportWarning(NodeExecutionHelper* helper, const char* sourceFile, const MessageText& message)
{
    helper->AddWarning(Localized(sourceFile, message));
}

void ReportPortError(NodeExecutionHelper* helper, const UString& portName, const char* sourceFile,
                     const MessageText& message)
{
    helper->AddPortValidationError(portName, Localized(sourceFile, message));
}

void ReportPortWarning(NodeExecutionHelper* helper, const UString& portName, const char* sourceFile,
                       const MessageText& message)
{
    helper->AddPortValidationWarning(portName, Localized(sourceFile, message));
}

Rule::NodeTemplate DescribeTemplate(const UString& name, const Identifier& id, INodeLogic::ExecutionProcess process,
                                    const UString& description, std::initializer_list<PortDescription> inputs,
                                    std::initializer_list<PortDescription> outputs, std::vector<UString> families)
{
    auto ports = [](std::initializer_list<PortDescription> described) {
        Rule::NodeTemplate::Ports made;
        for (const PortDescription& p : described)
            made.push_back(std::make_shared<Rule::NodePort>(p.name, p.type, p.perItem, p.description));
        return made;
    };
    // The run mode is reduced to one flag: true for PerCombination, false for any other process.
    return Rule::NodeTemplate(name, id, process == INodeLogic::PerCombination, ports(inputs), ports(outputs),
                              std::move(families), description);
}

Rule::NodeTemplate DescribeTemplate(const UString& name, const Identifier& id, INodeLogic::ExecutionProcess process,
                                    std::initializer_list<PortDescription> inputs,
                                    std::initializer_list<PortDescription> outputs, std::vector<UString> families)
{
    return DescribeTemplate(name, id, process, UString(), inputs, outputs, std::move(families));
}

Identifier InputPortValueType(NodeExecutionHelper* helper, const UString& portName)
{
    // The results are dereferenced without a test, so the node's template must be in the catalogue
    // and have an input port called `portName`.
    return Rule::RegistrationService::GetNodeTemplateCatalog()
        ->GetNodeTemplate(helper->GetTemplateKey())
        ->GetInputPort(portName)
        ->GetValueIdentifier();
}

// A first proxy holding ((7, 8), 9) gives 7, while ((), 9) gives 1: an empty first item ends the
// search, and its siblings are not tried.
int GetFirstLeafInteger(PortInput input)
{
    if (input.second.empty()) return 1;
    const ObjectProxy* value = input.second.front();
    // Down the first items, one level at a time: no recursion, so any depth is safe.
    for (;;) {
        // Must come before the list test, which a null list also passes.
        if (!value || value->isNull) return 1;
        OM_assert_ptr_class(value, OM::Object::ThisClassId);
        if (!IsList(value)) return Rule::IntegerObjectProxy::GetInteger(value);
        ProxyList items;
        static_cast<const CompositeObjectProxy*>(value)->Get(items);
        if (items.empty()) return 1;
        // `value` is the proxy's own pointer, not a place in `items`, so it stays usable when
        // `items` is destroyed at the end of this turn.
        value = items.front();
    }
}

void AddAll(SimilarityIndex& index, const ProxyList& items)
{
    // No item is skipped, null pointers included, as a gap would shift the later ids away from
    // their positions.
    for (const ObjectProxy* item : items) index.Add(item);
}

} // namespace Korvel::ListManagement
