// The host side of node execution: the helper a node reads and reports
// through, the singular execution rule, and the host's default answers.
#include "Context.h"
#include "Execution.h"
#include "Registry.h"
#include "TemplateCatalog.h"

#include "Korvel/Checking.h"
#include "Korvel/Rule/NodeLogic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Korvel::Rule {

using Runtime::Execution;

NodeExecutionHelper::NodeExecutionHelper(Execution& execution) noexcept : OM::Object(ThisClassId), execution_(execution) {}
NodeExecutionHelper::~NodeExecutionHelper() = default;

void NodeExecutionHelper::GetInput(const UString& portName, PortInput& port) const
{
    port.first = portName;
    port.second.clear();
    if (const Runtime::Port* input = execution_.Input(portName)) execution_.HandOver(*input, port.second);
}

namespace {
void Fill(Execution& execution, const std::vector<const Runtime::Port*>& from, PortInputs& ports)
{
    ports.clear();
    ports.reserve(from.size());
    for (const Runtime::Port* input : from) {
        ports.emplace_back(input->name, ProxyList());
        execution.HandOver(*input, ports.back().second);
    }
}
} // namespace

void NodeExecutionHelper::GetInput(PortInputs& ports) const { Fill(execution_, execution_.ByName(), ports); }
void NodeExecutionHelper::GetInputInOrder(PortInputs& ports) const { Fill(execution_, execution_.InOrder(), ports); }

namespace {
// What a node hands on reaches the next node and the printer as a value: a
// null pointer there is a fault of the node (a plug-in's, say), stopped here.
void CheckHandedOn(const ObjectProxy* value)
{
    if (!value) ERROR_assertion_failed(__FILE__, "%s", "a node logic handed on a null pointer as an output value");
}

// The outcome's copy of a node's output values, tested as it is made (one
// pass over them, not two).
Runtime::Values CopiedOut(const ProxyList& values)
{
    Runtime::Values copy;
    copy.reserve(values.size());
    if (!Runtime::CopyTested(values.data(), values.size(), copy)) CheckHandedOn(nullptr);
    return copy;
}
} // namespace

void NodeExecutionHelper::AddOutput(const PortInput& output)
{
    auto& outputs = execution_.Result().outputs;
    Runtime::GrowCharged(outputs);
    const std::size_t held = output.second.size() * sizeof(ObjectProxy*) + Runtime::HeapBytes(output.first.size());
    Runtime::ChargeHeld(held); // before the copy is taken
    try {
        outputs.push_back({output.first, CopiedOut(output.second)});
    } catch (...) {
        Runtime::RefundHeld(held);
        throw;
    }
}

namespace {
// The outcome's messages are the evaluation's memory too: a node may warn
// once per combination.
void Collect(Runtime::Outcome& outcome, Runtime::Message::Severity severity, const UString* port, const UString& text)
{
    Runtime::GrowCharged(outcome.messages);
    Runtime::ChargeHeld(Runtime::HeapBytes(text.size()) + (port ? Runtime::HeapBytes(port->size()) : 0));
    outcome.messages.push_back({severity, port ? std::optional<UString>(*port) : std::nullopt, text});
}
} // namespace

void NodeExecutionHelper::AddError(const UString& text)
{
    Collect(execution_.Result(), Runtime::Message::Severity::Error, nullptr, text);
}

void NodeExecutionHelper::AddWarning(const UString& text)
{
    Collect(execution_.Result(), Runtime::Message::Severity::Warning, nullptr, text);
}

void NodeExecutionHelper::AddPortValidationError(const UString& portName, const UString& text)
{
    Collect(execution_.Result(), Runtime::Message::Severity::Error, &portName, text);
}

void NodeExecutionHelper::AddPortValidationWarning(const UString& portName, const UString& text)
{
    Collect(execution_.Result(), Runtime::Message::Severity::Warning, &portName, text);
}

unsigned NodeExecutionHelper::GetTag() const noexcept { return execution_.Tag(); }
const UString& NodeExecutionHelper::GetTemplateKey() const noexcept { return execution_.Template().GetKey(); }

NodeSingularExecutionData::NodeSingularExecutionData(NodeExecutionHelper& helper, const SingularSlots& values,
                                                     SingularOutputSlots& outputs) noexcept
    : helper_(helper), values_(values), outputs_(outputs)
{
    for (SingularOutputSlot& slot : outputs_) slot.given = false;
}

namespace {
// A singular node looks its ports up by name in every combination, and the
// keys of the map it hands its outputs in are copies made just before. Names
// of another length are told apart without reading them; the rest is read
// as the library's copy of a short string writes it, in two words that
// overlap (from the front and from the back), so that each load takes its
// bytes from one of the copy's stores rather than waiting for them to reach
// the cache, and no loop runs over the bytes.
template <class Word> bool SameEnds(const char* p, const char* q, std::size_t n) noexcept
{
    Word a, b, c, d;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, q, sizeof b);
    std::memcpy(&c, p + n - sizeof c, sizeof c);
    std::memcpy(&d, q + n - sizeof d, sizeof d);
    return ((a ^ b) | (c ^ d)) == 0;
}

bool SameName(const UString& a, const UString& b) noexcept
{
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.c_str();
    const char* q = b.c_str();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (!SameEnds<std::uint64_t>(p + i, q + i, 8)) return false;
        return SameEnds<std::uint64_t>(p, q, n);
    }
    if (n >= 4) return SameEnds<std::uint32_t>(p, q, n);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}
} // namespace

ObjectProxy* NodeSingularExecutionData::GetProxyFromInputMap(const UString& portName) const noexcept
{
    for (const SingularSlot& slot : values_)
        if (SameName(slot.name, portName)) return slot.value;
    return nullptr;
}

CompositeObjectProxy* NodeSingularExecutionData::GetCompositeProxyFromInputMap(const UString& portName) const noexcept
{
    ObjectProxy* value = GetProxyFromInputMap(portName);
    return value && value->IsOfClass(CompositeObjectProxy::ThisClassId) ? static_cast<CompositeObjectProxy*>(value)
                                                                         : nullptr;
}

void NodeSingularExecutionData::AddOutput(const ProxyMap& outputs)
{
    // Straight into the collected values: no copy of the map per combination.
    // Entries for ports the template lacks are dropped. The host keeps the
    // slots in the map's own order (bytewise by name), so that each entry
    // is met by the slot at its turn and searched for only when it is not.
    std::size_t next = 0;
    for (const auto& [name, value] : outputs) {
        SingularOutputSlot* slot = nullptr;
        if (next < outputs_.size() && SameName(outputs_[next].name, name)) {
            slot = &outputs_[next];
        } else {
            for (SingularOutputSlot& other : outputs_)
                if (SameName(other.name, name)) {
                    slot = &other;
                    break;
                }
            if (!slot) continue;
        }
        next = static_cast<std::size_t>(slot - outputs_.data()) + 1;
        if (slot->given) continue;
        CheckHandedOn(value);
        Runtime::GrowCharged(slot->values); // the collected values are the evaluation's memory
        slot->values.push_back(value);
        slot->given = true;
    }
}

INodeLogic::ExecutionProcess INodeLogic::GetExecutionProcess() const { return PerCombination; }
void INodeLogic::StartExecution(NodeExecutionHelper*) {}
bool INodeLogic::GetDefaultInput(NodeExecutionHelper* helper, PortInput& port) const
{
    GetDefaultInputInternal(helper, port);
    return !port.second.empty();
}
bool INodeLogic::CanUseOptionalValue(const UString&) const { return true; }
INodeLogic::~INodeLogic() = default;
bool INodeLogic::ValidateListInput(NodeExecutionHelper*) const { return true; }
void INodeLogic::OnInputCountMismatch(NodeExecutionHelper*) const {}
bool INodeLogic::CanProcessRawData() const { return false; }

void INodeLogic::GetDefaultInputInternal(NodeExecutionHelper* helper, PortInput& port) const
{
    const auto* input = Runtime::InputPortOf(helper->GetExecution().Template(), port.first);
    ProxyList values;
    values.push_back(ObjectProxyUtility::GetNull(
        Factory::CreateObjectProxy(helper, input ? input->GetValueIdentifier() : Types::Object())));
    port.second = std::move(values);
}

bool ISingularNodeLogic::CanProcessNullInput(const UString&) const { return false; }
bool ISingularNodeLogic::ValidateInput(NodeSingularExecutionData*) const { return true; }
bool ISingularNodeLogic::ProcessExecution(NodeSingularExecutionData* data) { return ExecuteSingular(data); }
void ISingularNodeLogic::ProcessNullInput(NodeExecutionHelper*, const UString&) const {}

namespace {
bool IsInteger(const ObjectProxy* value) noexcept
{
    return value && !value->isNull && value->GetKind() == ObjectProxy::Kind::Integer;
}
} // namespace

// One execution per value of the longest item port (one when none has a
// value); shorter item ports repeat their last value, empty ones give null.
// List ports give the port's whole value list, the same list every time.
void ISingularNodeLogic::Execute(NodeExecutionHelper* helper)
{
    Execution& execution = helper->GetExecution();
    const NodeTemplate& nodeTemplate = execution.Template();

    struct Source {
        UString name;
        const Runtime::Values* values; // item ports
        ObjectProxy* whole;            // list ports
    };
    std::vector<Source> sources;
    std::size_t executions = 1;
    for (const auto& port : nodeTemplate.GetInputs()) {
        const Runtime::Port* input = execution.Input(port->GetName());
        if (port->IsPerItem()) {
            sources.push_back({port->GetName(), input ? &input->values : nullptr, nullptr});
            if (input) executions = std::max(executions, input->values.size());
        } else {
            CompositeObjectProxy* list = Factory::CreateCompositeObjectProxy(helper, port->GetValueIdentifier());
            if (input) {
                ProxyList items;
                execution.HandOver(*input, items);
                list->Set(std::move(items));
            }
            sources.push_back({port->GetName(), nullptr, list});
        }
    }

    // Bytewise by name, the order of the map a node hands its outputs in
    // (see AddOutput); handed on in the template's order.
    SingularOutputSlots collected;
    for (const auto& port : nodeTemplate.GetOutputs()) collected.push_back({port->GetName(), {}});
    std::stable_sort(collected.begin(), collected.end(), [](const SingularOutputSlot& a, const SingularOutputSlot& b) {
        return UString::BytewiseComparator{}(a.name, b.name);
    });

    // Names once; the values of list ports and of empty item ports once too
    // (they are the same in every execution), the others per execution.
    SingularSlots slots;
    slots.reserve(sources.size());
    std::vector<std::size_t> varying;
    for (std::size_t p = 0; p < sources.size(); ++p) {
        const Source& source = sources[p];
        const bool perExecution = source.values && !source.values->empty();
        slots.push_back({source.name, perExecution ? nullptr : source.whole});
        if (perExecution) varying.push_back(p);
    }
    // A node with a list port and an integer item port most likely picks
    // the list's item at that integer (wrapped round its end): the item is
    // asked for some executions ahead, so that the node's read of a long
    // list does not wait for memory, which one execution at a time cannot
    // overlap. A hint only: a node that reads something else loses little.
    const ProxyList* pickFrom = nullptr;
    const Runtime::Values* picks = nullptr;
    for (const Source& source : sources) {
        if (source.whole && !pickFrom && !static_cast<CompositeObjectProxy*>(source.whole)->Items().empty())
            pickFrom = &static_cast<CompositeObjectProxy*>(source.whole)->Items();
        if (source.values && !picks && !source.values->empty() && IsInteger(source.values->front()))
            picks = source.values;
    }
    if (!pickFrom) picks = nullptr;
    constexpr std::size_t kPickAhead = 8;
    for (std::size_t e = 0; e < executions; ++e) {
        Runtime::Step();
        if (picks && e + kPickAhead < picks->size()) {
            const ObjectProxy* next = (*picks)[e + kPickAhead];
            // The size is read each time: a node may change the list it was handed.
            const std::size_t size = pickFrom->size();
            if (IsInteger(next) && size) {
                const int at = next->ReadInteger();
                if (at >= 0) __builtin_prefetch(&(*pickFrom)[static_cast<std::size_t>(at) % size]);
            }
        }
        // Every value of every item port is read once over the executions,
        // and tested for a null pointer then (an empty port has none).
        const UString* skip = nullptr;
        for (const std::size_t p : varying) {
            const Source& source = sources[p];
            ObjectProxy* const value = (*source.values)[std::min(e, source.values->size() - 1)];
            if (!value) execution.NullPointerMet();
            if (!skip && value->isNull && !CanProcessNullInput(source.name)) skip = &source.name;
            slots[p].value = value;
        }
        if (skip) {
            ProcessNullInput(helper, *skip);
            continue;
        }
        NodeSingularExecutionData data(*helper, slots, collected);
        if (!ValidateInput(&data)) continue;
        ProcessExecution(&data);
    }
    for (const auto& port : nodeTemplate.GetInputs())
        if (port->IsPerItem())
            if (const Runtime::Port* input = execution.Input(port->GetName())) execution.MarkTested(*input);
    for (const auto& port : nodeTemplate.GetOutputs()) {
        SingularOutputSlot* output = nullptr;
        for (SingularOutputSlot& slot : collected)
            if (slot.name == port->GetName()) {
                output = &slot;
                break;
            }
        if (!output || output->values.empty()) continue;
        auto& outputs = execution.Result().outputs;
        Runtime::GrowCharged(outputs);
        outputs.push_back({std::move(output->name), std::move(output->values)});
    }
}

NodeLogicRegistrar::NodeLogicRegistrar(const Identifier& templateId, INodeLogic* logic)
    : templateId_(templateId), logic_(logic)
{
    try {
        Runtime::Registry::Get().RegisterLogic(templateId_, logic_);
    } catch (...) {
        delete logic_; // handed over to the host, which cannot keep it
        logic_ = nullptr;
        // A static initialiser's registrar, inside the system loader: the
        // load fails once the loader returns.
        if (!Runtime::LoadingPlugin::Defer()) throw;
    }
}

NodeLogicRegistrar::~NodeLogicRegistrar()
{
    if (!logic_) return; // refused
    Runtime::Registry::Get().WithdrawLogic(templateId_, logic_);
    delete logic_;
}

NodeTemplateRegistrar::NodeTemplateRegistrar(const NodeTemplate& description)
{
    try {
        declared_ = Runtime::Registry::Get().Catalog().Declare(description, Runtime::LoadingPlugin::Source());
    } catch (...) {
        if (!Runtime::LoadingPlugin::Defer()) throw;
    }
}

NodeTemplateRegistrar::~NodeTemplateRegistrar()
{
    if (declared_) Runtime::Registry::Get().Catalog().Withdraw(declared_.get());
}

INodeCatalog* RegistrationService::GetNodeTemplateCatalog() { return &Runtime::Registry::Get().Catalog(); }

INodeLogic* RegistrationService::FindNodeLogic(const Identifier& templateId)
{
    return Runtime::Registry::Get().FindLogic(templateId);
}

} // namespace Korvel::Rule
