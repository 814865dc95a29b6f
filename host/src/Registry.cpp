#include "Registry.h"

#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace Korvel::Runtime {

const void* ObjectHolding(const void* address) noexcept
{
    Dl_info info;
    void* object = nullptr;
    if (!dladdr1(address, &info, &object, RTLD_DL_LINKMAP)) return nullptr;
    return object;
}

Registry& Registry::Get()
{
    // Never destroyed: plug-ins may withdraw registrations while the
    // process is shutting down.
    static auto* registry = new Registry();
    return *registry;
}

// The owner is looked up before the lock is taken: the loader's own lock is
// held while a plug-in's static initialisers run, so taking it under ours
// could deadlock against a load.
void Registry::AddInitializer(System::LibraryInitializer::Function function)
{
    const void* owner = ObjectHolding(reinterpret_cast<const void*>(function));
    std::lock_guard lock(mutex_);
    initializers_.push_back({function, owner});
    events_.push_back("initializer");
}

void Registry::RemoveInitializer(System::LibraryInitializer::Function function)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(initializers_.rbegin(), initializers_.rend(),
                           [&](const Initializer& i) { return i.function == function; });
    if (it != initializers_.rend()) initializers_.erase(std::next(it).base());
}

std::vector<System::LibraryInitializer::Function> Registry::InitializersOf(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::vector<System::LibraryInitializer::Function> functions;
    if (!owner || closing_.contains(owner)) return functions;
    for (const Initializer& i : initializers_)
        if (i.owner == owner) functions.push_back(i.function);
    return functions;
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
    std::string source = LoadingPlugin::Source();
    if (!logic) throw LoadError(source + " registers a null node logic for " + id.GetName());
    // The object's virtual table lies in the code that an unload unmaps.
    const void* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(logic), sizeof table);
    const void* owner = ObjectHolding(table);
    std::lock_guard lock(mutex_);
    for (const auto& entry : logics_)
        if (entry->id == id)
            throw LoadError(source + " registers a second node logic for " + id.GetName() + ", which " + entry->source +
                            " already serves");
    logics_.push_back(std::make_unique<Logic>(Logic{id, logic, std::move(source), owner}));
    events_.push_back("register " + id.GetName());
}

void Registry::WithdrawLogic(const Rule::Identifier& id, Rule::INodeLogic* logic)
{
    std::unique_lock lock(mutex_);
    auto it = std::find_if(logics_.begin(), logics_.end(),
                           [&](const auto& entry) { return entry->id == id && entry->logic == logic; });
    if (it == logics_.end()) return;
    std::unique_ptr<Logic> withdrawn = std::move(*it);
    logics_.erase(it);
    // Unloads through Plugin have waited already (Close); this covers a
    // registrar destroyed any other way.
    released_.wait(lock, [&] { return withdrawn->users == 0; });
}

Registry::Logic* Registry::FindLocked(const Rule::Identifier& id)
{
    for (const auto& entry : logics_)
        if (entry->id == id) return closing_.empty() || !closing_.contains(entry->owner) ? entry.get() : nullptr;
    return nullptr;
}

Rule::INodeLogic* Registry::FindLogic(const Rule::Identifier& id)
{
    std::lock_guard lock(mutex_);
    Logic* entry = FindLocked(id);
    return entry ? entry->logic : nullptr;
}

LogicLease Registry::LeaseLogic(const Rule::Identifier& id)
{
    std::lock_guard lock(mutex_);
    Logic* entry = FindLocked(id);
    if (!entry) return {};
    ++entry->users;
    return LogicLease(entry);
}

void Registry::Release(Logic* logic) noexcept
{
    std::lock_guard lock(mutex_);
    if (--logic->users == 0) released_.notify_all();
}

std::vector<Rule::Identifier> Registry::RegisteredTemplates()
{
    std::lock_guard lock(mutex_);
    std::vector<Rule::Identifier> ids;
    for (const auto& entry : logics_)
        if (!closing_.contains(entry->owner)) ids.push_back(entry->id);
    return ids;
}

bool Registry::InUse(const void* owner) const
{
    return std::any_of(logics_.begin(), logics_.end(),
                       [&](const auto& entry) { return entry->owner == owner && entry->users != 0; });
}

void Registry::Close(const void* owner)
{
    std::unique_lock lock(mutex_);
    closing_.insert(owner);
    released_.wait(lock, [&] { return !InUse(owner); });
}

void Registry::Reopen(const void* owner)
{
    std::lock_guard lock(mutex_);
    closing_.erase(owner);
}

namespace {
thread_local const std::string* loadingPlugin = nullptr;
} // namespace

LoadingPlugin::LoadingPlugin(const std::string& path) : previous_(loadingPlugin) { loadingPlugin = &path; }
LoadingPlugin::~LoadingPlugin() { loadingPlugin = previous_; }
std::string LoadingPlugin::Source() { return loadingPlugin ? "the plug-in " + *loadingPlugin : "the program"; }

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
    if (it != byKey_.end()) return it->second;
    std::shared_lock lock(declaredMutex_);
    for (const Declared& d : declared_)
        if (d.nodeTemplate->GetKey() == key) return d.nodeTemplate;
    return nullptr;
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::FindByName(const UString& name) const
{
    auto it = byName_.find(name.str());
    if (it != byName_.end()) return it->second;
    std::shared_lock lock(declaredMutex_);
    for (const Declared& d : declared_)
        if (d.nodeTemplate->GetName() == name) return d.nodeTemplate;
    return nullptr;
}

std::vector<Memory::SharedPtr<Rule::NodeTemplate>> TemplateCatalog::All() const
{
    std::vector<Memory::SharedPtr<Rule::NodeTemplate>> all = all_;
    std::shared_lock lock(declaredMutex_);
    for (const Declared& d : declared_) all.push_back(d.nodeTemplate);
    return all;
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::Declare(const Rule::NodeTemplate& description,
                                                               const std::string& source)
{
    const UString& name = description.GetName();
    if (name.empty()) throw LoadError(source + " declares a template without a name");
    // Documents name ports: each must be there, named, and named once.
    auto copyPorts = [&](const Rule::NodeTemplate::Ports& ports, const char* kind) {
        Rule::NodeTemplate::Ports copies;
        for (const auto& port : ports) {
            const bool named = port && !port->GetName().empty();
            bool again = false;
            for (const auto& earlier : copies) again |= named && earlier->GetName() == port->GetName();
            if (!named || again)
                throw LoadError(source + " declares the template '" + name.str() + "' with " +
                                (named ? "two " + std::string(kind) + " ports named '" + port->GetName().str() + "'"
                                       : "an " + std::string(kind) + " port without a name"));
            copies.push_back(std::make_shared<Rule::NodePort>(port->GetName(), port->GetValueIdentifier(), port->IsPerItem()));
        }
        return copies;
    };
    auto copy = std::make_shared<Rule::NodeTemplate>(name, description.GetIdentifier(), description.IsSingular(),
                                                     copyPorts(description.GetInputs(), "input"),
                                                     copyPorts(description.GetOutputs(), "output"),
                                                     description.GetFamilies());
    auto taken = [&](const std::string& other) {
        return LoadError(source + " declares the template '" + name.str() + "' (" + copy->GetKey().str() + "), whose " +
                         "name or identifier " + other + " already declares");
    };
    if (byName_.count(name.str()) || byKey_.count(copy->GetKey().str())) throw taken("the host");
    std::unique_lock lock(declaredMutex_);
    for (const Declared& d : declared_)
        if (d.nodeTemplate->GetName() == name || d.nodeTemplate->GetKey() == copy->GetKey()) throw taken(d.source);
    declared_.push_back({copy, source});
    return copy;
}

void TemplateCatalog::Withdraw(const Rule::NodeTemplate* declared)
{
    std::unique_lock lock(declaredMutex_);
    auto it = std::find_if(declared_.begin(), declared_.end(),
                           [&](const Declared& d) { return d.nodeTemplate.get() == declared; });
    if (it != declared_.end()) declared_.erase(it);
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
