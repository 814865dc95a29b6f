#pragma once
// What node logics share, the library's own and those of other plug-ins:
// the bases, reading ports, making values, reporting messages, the list
// test, gathering and scattering, the first-leaf reader, describing a
// template of one's own and registering a logic. Installed as
// <ordwyn/Toolkit.h>; the library's own catalogue is not part of it.
#include "Registration.h"

#include "Korvel/Checking.h"
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Rule/ObjectProxy.h"
#include "Korvel/Rule/SimilarityIndex.h"
#include "Korvel/System.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

namespace Korvel::ListManagement {

using Rule::CompositeObjectProxy;
using Rule::Identifier;
using Rule::IntegerList;
using Rule::INodeLogic;
using Rule::ISingularNodeLogic;
using Rule::NodeExecutionHelper;
using Rule::NodeSingularExecutionData;
using Rule::ObjectProxy;
using Rule::ObjectProxyUtility;
using Rule::PortInput;
using Rule::PortInputs;
using Rule::ProxyList;
using Rule::ProxyMap;
using Rule::SimilarityIndex;

// ---- bases ----

// A node the host runs once, on its ports' whole lists (Execute).
class ListNode : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const final { return WholeLists; }
};

// A node the host runs once per combination of its item ports' values
// (ExecuteSingular); its list ports give the whole list every time.
class SingularNode : public ISingularNodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const final { return PerCombination; }
};

// A node (often a revision) that supplies no default for any port: where
// the host's own answer gives an unconnected port one null of its type, the
// port stays as it came, empty, and the node's readers take it as absent.
template <class Base> class LeavesDefaultsUnchanged : public Base {
public:
    void GetDefaultInputInternal(NodeExecutionHelper*, PortInput&) const final {}
};

// ---- ports ----

// The values of one input port; an unconnected port gives an empty list.
PortInput ReadInput(NodeExecutionHelper* helper, const UString& portName);
// Every input port, fixed or added, for nodes with port families: sorted by
// name as the host lists them, or in the node's own port order.
enum class PortOrder { ByName, NodeOrder };
PortInputs ReadAllInputs(NodeExecutionHelper* helper, PortOrder order);
// Hands one output port's values to the host.
void AddOutput(NodeExecutionHelper* helper, const UString& portName, ProxyList values);
// A port name of a template, made once: the template's getters make a new
// copy at every call, and a singular node names its ports in every
// combination (PortName<&T::GetListInputName>()).
template <UString (*Get)()> [[gnu::always_inline]] inline const UString& PortName()
{
    static const UString name = Get();
    return name;
}
// The first proxy of a port, or null when the port delivered none.
inline ObjectProxy* FirstProxy(const PortInput& port) noexcept
{
    return port.second.empty() ? nullptr : port.second.front();
}

// ---- scalar values ----

// The names of the value properties, asked of the host once.
inline const UString& IntegerAttribute()
{
    static const UString name = Rule::IntegerObjectProxyTemplate::GetValuePropertyAttributeName();
    return name;
}
inline const UString& BooleanAttribute()
{
    static const UString name = Rule::BooleanObjectProxyTemplate::GetValuePropertyAttributeName();
    return name;
}

// The value property of a proxy, read as the host reads it (no null test):
// what GetIntegerProperty and GetBooleanProperty give for the value
// attribute, without comparing the attribute's name on every read (nodes
// read one per item).
inline int IntegerValue(const ObjectProxy* proxy) { return proxy->ReadInteger(); }
inline bool BooleanValue(const ObjectProxy* proxy) { return proxy->ReadBoolean(); }
ObjectProxy* NewInteger(NodeExecutionHelper* owner, int value);
ObjectProxy* NewBoolean(NodeExecutionHelper* owner, bool value);

// ---- parameters: what a missing or null value means ----

// A list node's parameter: the first proxy of its port, read as the host
// reads it, a null included (the host reads a null as 0 or false);
// `whenAbsent` only when the port delivered no proxy at all.
inline int FirstInteger(const PortInput& port, int whenAbsent)
{
    const ObjectProxy* value = FirstProxy(port);
    return value ? IntegerValue(value) : whenAbsent;
}
inline bool FirstBoolean(const PortInput& port, bool whenAbsent)
{
    const ObjectProxy* value = FirstProxy(port);
    return value ? BooleanValue(value) : whenAbsent;
}
// The same for a singular node's value of one combination, read with the
// host's typed readers: `whenAbsent` only when the port has no value for
// this combination (a null pointer).
inline int IntegerOr(const ObjectProxy* value, int whenAbsent)
{
    return value ? Rule::IntegerObjectProxy::GetInteger(value) : whenAbsent;
}
inline bool BooleanOr(const ObjectProxy* value, bool whenAbsent)
{
    return value ? Rule::BooleanObjectProxy::GetBoolean(value) : whenAbsent;
}
// For a node to which a null means "not given": the port's first proxy,
// or null when the port delivered none or its first proxy is a null value.
inline const ObjectProxy* FirstValue(const PortInput& port) noexcept
{
    const ObjectProxy* value = FirstProxy(port);
    return value && !value->isNull ? value : nullptr;
}

// ---- lists ----

// The list test, the one every node makes: a list is a proxy of the list
// class or one derived from it, a null one included; it looks at the class
// only (an in-line table lookup, where a run-time cast would compare type
// names for every item that is not a list). No proxy is no list.
inline bool IsList(const ObjectProxy* proxy) noexcept
{
    return proxy && proxy->IsOfClass(CompositeObjectProxy::ThisClassId);
}
// The items of a list proxy (none for anything else).
ProxyList Items(const ObjectProxy* proxy);
// The items of a list as the host holds them, without a copy (none for a
// null pointer): for singular nodes, which run once per combination and may
// read a few items of a long list each time.
inline const ProxyList& HeldItems(const CompositeObjectProxy* list) noexcept
{
    static const ProxyList none;
    return list ? list->Items() : none;
}
// Reads and writes at random places of a long list. Nodes read all the
// positions first and then walk them, so that the list stays in the cache
// rather than being pushed out by the stream of position proxies; the walk
// asks for the place it will need kPrefetchDistance steps ahead, so the
// accesses wait for memory side by side, not one by one.
inline constexpr std::size_t kPrefetchDistance = 32;
// Stands for `missing` when every position is within the list: the walk
// then makes no test for a missing item.
struct NoneMissing {};
// The items at `positions`, in the order of the positions. A negative
// position stands for no item: `missing()` gives its entry instead.
// In line, so that the walk runs in the node's own frame (its result held in
// registers, not written back to memory at every step).
template <class Missing>
[[gnu::always_inline]] inline ProxyList Gathered(const ProxyList& items, const IntegerList& positions, Missing missing)
{
    constexpr bool mayMiss = !std::is_same_v<Missing, NoneMissing>;
    ObjectProxy* const* const from = items.data();
    const int* const at = positions.data();
    const std::size_t n = positions.size();
    ProxyList gathered;
    gathered.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k + kPrefetchDistance < n && (!mayMiss || at[k + kPrefetchDistance] >= 0))
            __builtin_prefetch(from + at[k + kPrefetchDistance]);
        const int position = at[k];
        if constexpr (mayMiss) {
            gathered.push_back(position >= 0 ? from[position] : missing());
        } else {
            gathered.push_back(from[position]);
        }
    }
    return gathered;
}
// The items at `positions` (each within `items`), in the order of the positions.
inline ProxyList Picked(const ProxyList& items, const IntegerList& positions)
{
    return Gathered(items, positions, NoneMissing{});
}
// Writes `values` (not empty) in turn and cyclically at `positions` (each
// within `target`) of `target`, in order: a later write to a place wins.
void Scattered(ProxyList& target, const IntegerList& positions, const ProxyList& values);
// A new list of `type` owned by `owner`, holding `items`.
CompositeObjectProxy* NewList(OM::Object* owner, const Identifier& type, const ProxyList& items);

// ---- matching by similarity ----

// Adds `items` to `index` in order, so that their ids are their positions.
void AddAll(SimilarityIndex& index, const ProxyList& items);
inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
// The first value of `index` (in order of adding) similar to `probe`, by
// the host's IsSimilar; kNoMatch for none.
inline std::size_t FirstSimilar(SimilarityIndex& index, const ObjectProxy* probe)
{
    SimilarityIndex::Id id;
    return index.First(probe, id) ? id : kNoMatch;
}

// Calls `each` with the items of `probes` in order, naming each to `index`
// kLookAhead items before its turn, so that the lookups of a long walk
// overlap instead of waiting on memory one after another. A node that
// reads a candidate through index.Value(id) reads what was prefetched.
// An `each` that answers a bool stops the walk by answering false.
template <class Each> void ForEachProbe(const SimilarityIndex& index, const ProxyList& probes, Each&& each)
{
    constexpr std::size_t ahead = SimilarityIndex::kLookAhead;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (i + ahead < probes.size()) index.Prefetch(probes[i + ahead]);
        if constexpr (std::is_same_v<decltype(each(probes[i])), bool>) {
            if (!each(probes[i])) return;
        } else {
            each(probes[i]);
        }
    }
}

// ---- long loops ----

// For a node's own long loops that neither allocate nor compare through the
// host (a sort's comparisons): see System::Pacer.
using System::Pacer;

// ---- messages ----

struct MessageText {
    const char* key;
    const char* defaultText;
    const char* comment;
};

// The user's text for a message of the node in `sourceFile`.
UString Localized(const char* sourceFile, const MessageText& message);
void ReportError(NodeExecutionHelper* helper, const char* sourceFile, const MessageText& message);
void ReportWarning(NodeExecutionHelper* helper, const char* sourceFile, const MessageText& message);
void ReportPortError(NodeExecutionHelper* helper, const UString& portName, const char* sourceFile,
                     const MessageText& message);
void ReportPortWarning(NodeExecutionHelper* helper, const UString& portName, const char* sourceFile,
                       const MessageText& message);

// ---- templates of a plug-in's own ----

// One port of a template: its name, its value type, for templates run per
// combination whether it gives one value per execution (else the list), and
// a line saying what it takes or gives (shown by catalogues and editors):
// {name, type}, {name, type, "what it takes"}, {name, type, true},
// {name, type, true, "what it takes"}.
struct PortDescription {
    UString name;
    Identifier type;
    bool perItem = false;
    UString description;

    PortDescription(UString portName, Identifier valueType, bool givesItems = false, UString text = {})
        : name(std::move(portName)), type(valueType), perItem(givesItems), description(std::move(text))
    {
    }
    // A text without the flag is a list port's description (without these,
    // a string literal would be taken as the flag).
    PortDescription(UString portName, Identifier valueType, const char* text)
        : PortDescription(std::move(portName), valueType, false, UString(text))
    {
    }
    PortDescription(UString portName, Identifier valueType, UString text)
        : PortDescription(std::move(portName), valueType, false, std::move(text))
    {
    }
};

// What a template of a plug-in's own answers from its static Describe(), for
// ORDWYN_REGISTER_NODE: the name documents use, its identifier, how the host
// runs its logic, a one-line description (Markdown code spans for port
// names, as the library's own descriptions have), its ports in port order,
// and the prefixes of the port families users may add ports to.
Rule::NodeTemplate DescribeTemplate(const UString& name, const Identifier& id, INodeLogic::ExecutionProcess process,
                                    const UString& description, std::initializer_list<PortDescription> inputs,
                                    std::initializer_list<PortDescription> outputs, std::vector<UString> families = {});
// The same without a description.
Rule::NodeTemplate DescribeTemplate(const UString& name, const Identifier& id, INodeLogic::ExecutionProcess process,
                                    std::initializer_list<PortDescription> inputs,
                                    std::initializer_list<PortDescription> outputs, std::vector<UString> families = {});

// ---- template queries ----

// The value type of the input port `portName` of the executed node's
// template, as the template catalogue gives it.
Identifier InputPortValueType(NodeExecutionHelper* helper, const UString& portName);

// ---- shared readers ----

// The integer at the first leaf of the port's first proxy, following first
// items down; 1 when the port is empty or the leaf is null or missing.
int GetFirstLeafInteger(PortInput input);

} // namespace Korvel::ListManagement
