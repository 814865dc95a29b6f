#include "Registry.h"

#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace Korvel::Runtime {

Registry& Registry::Get()
{
    // Never destroyed: plug-ins may withdraw registrations while the
    // process is shutting down.
    static auto* registry = new Registry();
    return *registry;
}

void Registry::AddInitializer(System::LibraryInitializer::Function function)
{
    std::lock_guard lock(mutex_);
    initializers_.push_back({function, loading_});
    events_.push_back("initializer");
}

void Registry::RemoveInitializer(System::LibraryInitializer::Function function)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(initializers_.rbegin(), initializers_.rend(),
                           [&](const Initializer& i) { return i.function == function; });
    if (it != initializers_.rend()) initializers_.erase(std::next(it).base());
}

std::vector<System::LibraryInitializer::Function> Registry::InitializersOf(const void* token)
{
    std::lock_guard lock(mutex_);
    std::vector<System::LibraryInitializer::Function> functions;
    for (const Initializer& i : initializers_)
        if (i.token == token) functions.push_back(i.function);
    return functions;
}

void Registry::SetLoading(const void* token)
{
    std::lock_guard lock(mutex_);
    loading_ = token;
}

void Registry::AddCatalogue(const std::string& name)
{
    std::lock_guard lock(mutex_);
    events_.push_back("catalogue " + name);
    if (std::find(catalogues_.begin(), catalogues_.end(), name) == catalogues_.end()) catalogues_.push_back(name);
}

std::vector<std::string> Registry::Catalogues()
{
    std::lock_guard lock(mutex_);
    return catalogues_;
}

void Registry::RegisterLogic(const Rule::Identifier& id, Rule::INodeLogic* logic)
{
    std::lock_guard lock(mutex_);
    if (!logic) throw LoadError("a null node logic was registered for " + id.GetName());
    for (const auto& entry : logics_)
        if (entry.first == id) throw LoadError("a second node logic was registered for " + id.GetName());
    logics_.emplace_back(id, logic);
    events_.push_back("register " + id.GetName());
}

void Registry::WithdrawLogic(const Rule::Identifier& id, Rule::INodeLogic* logic)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(logics_.begin(), logics_.end(),
                           [&](const auto& entry) { return entry.first == id && entry.second == logic; });
    if (it != logics_.end()) logics_.erase(it);
}

Rule::INodeLogic* Registry::FindLogic(const Rule::Identifier& id)
{
    std::lock_guard lock(mutex_);
    for (const auto& entry : logics_)
        if (entry.first == id) return entry.second;
    return nullptr;
}

std::vector<Rule::Identifier> Registry::RegisteredTemplates()
{
    std::lock_guard lock(mutex_);
    std::vector<Rule::Identifier> ids;
    for (const auto& entry : logics_) ids.push_back(entry.first);
    return ids;
}

void Registry::ClearEvents()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

void Registry::AddEvent(std::string event)
{
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> Registry::Events()
{
    std::lock_guard lock(mutex_);
    return events_;
}

// ---- the template catalogue, filled from the template table ----

namespace {
const char kTemplatePrefix[] = "ListManagement::";

Rule::Identifier TemplateId(const char* name) { return Rule::Identifier(std::string(kTemplatePrefix) + name + "NodeTemplate"); }

Rule::Identifier TypeOf(const char* type)
{
    std::string t(type);
    if (t == "Integer") return Rule::Types::Integer();
    if (t == "Boolean") return Rule::Types::Boolean();
    if (t == "String") return Rule::Types::String();
    if (t == "List") return Rule::Types::List();
    return Rule::Types::Object();
}

struct TemplateRow {
    const char* name;
    bool singular;
    Rule::NodeTemplate::Ports inputs, outputs;
    std::vector<UString> families;
};
} // namespace

TemplateCatalog::TemplateCatalog()
{
    std::vector<TemplateRow> rows;
#define KORVEL_TEMPLATE(Name, Execution) rows.push_back({#Name, std::string_view(#Execution) == "Singular", {}, {}, {}});
#define KORVEL_INPUT(Name, Role, Type, Mode)                                                                           \
    rows.back().inputs.push_back(std::make_shared<Rule::NodePort>(UString(#Role), TypeOf(#Type), std::string_view(#Mode) == "Item"));
#define KORVEL_OUTPUT(Name, Role, Type)                                                                                \
    rows.back().outputs.push_back(std::make_shared<Rule::NodePort>(UString(#Role), TypeOf(#Type), false));
#define KORVEL_FAMILY(Name, Role) rows.back().families.push_back(UString(#Role));
#define KORVEL_ANY_FAMILY(Name) rows.back().families.push_back(UString(""));
#define KORVEL_INPUT_IDENTIFIER(Name, Role)
#define KORVEL_END(Name)
#include "Korvel/ListManagement/NodeTemplates.def"
#undef KORVEL_TEMPLATE
#undef KORVEL_INPUT
#undef KORVEL_OUTPUT
#undef KORVEL_FAMILY
#undef KORVEL_ANY_FAMILY
#undef KORVEL_INPUT_IDENTIFIER
#undef KORVEL_END
    for (TemplateRow& row : rows) {
        auto t = std::make_shared<Rule::NodeTemplate>(UString(row.name), TemplateId(row.name), row.singular,
                                                      std::move(row.inputs), std::move(row.outputs), std::move(row.families));
        all_.push_back(t);
        byKey_[t->GetKey().str()] = t;
        byName_[t->GetName().str()] = t;
    }
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::GetNodeTemplate(const UString& key) const
{
    auto it = byKey_.find(key.str());
    return it == byKey_.end() ? nullptr : it->second;
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::FindByName(const UString& name) const
{
    auto it = byName_.find(name.str());
    return it == byName_.end() ? nullptr : it->second;
}

} // namespace Korvel::Runtime

namespace Korvel::Rule {

NodeTemplate::NodeTemplate(UString name, Identifier id, bool singular, Ports inputs, Ports outputs,
                           std::vector<UString> families)
    : name_(std::move(name)), id_(id), key_(id.GetName()), singular_(singular), inputs_(std::move(inputs)),
      outputs_(std::move(outputs)), families_(std::move(families))
{
}

Memory::SharedPtr<NodePort> NodeTemplate::GetInputPort(const UString& name) const
{
    for (const auto& port : inputs_)
        if (port->GetName() == name) return port;
    return nullptr;
}

Memory::SharedPtr<NodePort> NodeTemplate::GetOutputPort(const UString& name) const
{
    for (const auto& port : outputs_)
        if (port->GetName() == name) return port;
    return nullptr;
}

bool NodeTemplate::IsFamilyPort(const UString& name) const
{
    if (GetInputPort(name)) return false;
    for (const UString& prefix : families_)
        if (name.starts_with(prefix)) return true;
    return false;
}

} // namespace Korvel::Rule

namespace Korvel::ListManagement {

#define KORVEL_TEMPLATE(Name, Execution)                                                                               \
    Rule::Identifier Name##NodeTemplate::GetIdentifier()                                                               \
    {                                                                                                                  \
        static const Rule::Identifier id = Runtime::TemplateId(#Name);                                                 \
        return id;                                                                                                     \
    }
#define KORVEL_INPUT(Name, Role, Type, Mode)
#define KORVEL_OUTPUT(Name, Role, Type)
#define KORVEL_FAMILY(Name, Role)
#define KORVEL_ANY_FAMILY(Name)
#define KORVEL_INPUT_IDENTIFIER(Name, Role)                                                                            \
    Rule::Identifier Name##NodeTemplate::Get##Role##InputIdentifier()                                                  \
    {                                                                                                                  \
        return Runtime::Registry::Get().Catalog().FindByName(#Name)->GetInputPort(#Role)->GetValueIdentifier();       \
    }
#define KORVEL_END(Name)
#include "Korvel/ListManagement/NodeTemplates.def"

} // namespace Korvel::ListManagement
