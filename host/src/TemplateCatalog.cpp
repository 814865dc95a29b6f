// The template catalogue, filled from the template table, and the
// templates' own answers.
#include "Registry.h"
#include "TemplateCatalog.h"

#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Korvel::Runtime {

namespace {
const char kTemplatePrefix[] = "ListManagement::";

// Both the catalogue's constructor and the generated GetIdentifier functions build identifiers
// here, so a template's key and its class's own identifier agree. For the name "X" the text is
// "ListManagement::XNodeTemplate".
Rule::Identifier TemplateId(const char* name) { return Rule::Identifier(std::string(kTemplatePrefix) + name + "NodeTemplate"); }

// Maps a type word of the template table to its identifier. The comparison is exact, and a word
// outside the four listed gives Object without an error.
Rule::Identifier TypeOf(const char* type)
{
    std::string t(type);
    if (t == "Integer") return Rule::Types::Integer();
    if (t == "Boolean") return Rule::Types::Boolean();
    if (t == "String") return Rule::Types::String();
    if (t == "List") return Rule::Types::List();
    return Rule::Types::Object();
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation
// bytes, overlong forms, surrogates or code points beyond U+10FFFF.
bool IsUtf8(std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) continue;
        int more;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) more = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p < more || *p < low || *p > high) return false;
        for (int k = 1; k < more; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += more;
    }
    return true;
}

// One template while the table is being read. The table gives a template's ports and families
// after the template itself, but NodeTemplate takes them all in its constructor, so they are
// gathered here first.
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
// The table is included below as a run of these macros, each a push_back. Ports and families go to
// the last row whatever Name they carry, so in the table they must follow their own
// KORVEL_TEMPLATE entry. An Execution word other than Singular makes the template non-singular.
#define KORVEL_TEMPLATE(Name, Execution) rows.push_back({#Name, std::string_view(#Execution) == "Singular", {}, {}, {}});
#define KORVEL_INPUT(Name, Role, Type, Mode)                                                                           \
    rows.back().inputs.push_back(std::make_shared<Rule::NodePort>(UString(#Role), TypeOf(#Type), std::string_view(#Mode) == "Item"));
// Outputs are never per item, so the flag is fixed at false.
#define KORVEL_OUTPUT(Name, Role, Type)                                                                                \
    rows.back().outputs.push_back(std::make_shared<Rule::NodePort>(UString(#Role), TypeOf(#Type), false));
#define KORVEL_FAMILY(Name, Role) rows.back().families.push_back(UString(#Role));
#define KORVEL_ANY_FAMILY(Name) rows.back().families.push_back(UString(""));
// These two add nothing to a row; they are defined because the table uses them for the second pass
// further down.
#define KORVEL_INPUT_IDENTIFIER(Name, Role)
#define KORVEL_END(Name)
#include "Korvel/ListManagement/NodeTemplates.def"
    for (TemplateRow& row : rows) {
        // The ports and families are moved out, which leaves the row hollow; rows is local and
        // each row is visited once. The name is a string literal, so it can be read again for the
        // identifier.
        auto t = std::make_shared<Rule::NodeTemplate>(UString(row.name), TemplateId(row.name), row.singular,
                                                      std::move(row.inputs), std::move(row.outputs), std::move(row.families));
        all_.push_back(t);
        // The three containers share one template object. A key or name repeated in the table
        // would stay twice in all_, while the index would keep only the later one.
        byKey_[t->GetKey().str()] = t;
        byName_[t->GetName().str()] = t;
    }
}

// One search serves keys and names: the caller passes the index and the getter that belongs to it,
// and the two must match. The index is read without a lock because nothing writes to it after
// construction; only the declared templates need one. The shared pointer returned keeps a declared
// template alive even if it is withdrawn right after the lock is released.
Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::Find(const Index& index, const UString& value,
                                                           const UString& (Rule::NodeTemplate::*field)() const noexcept) const
{
    auto it = index.find(value.str());
    if (it != index.end()) return it->second;
    std::shared_lock lock(declaredMutex_);
    for (const Declared& d : declared_)
        if ((*d.nodeTemplate.*field)() == value) return d.nodeTemplate;
    return nullptr;
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::GetNodeTemplate(const UString& key) const
{
    return Find(byKey_, key, &Rule::NodeTemplate::GetKey);
}

Memory::SharedPtr<Rule::NodeTemplate> TemplateCatalog::FindByName(const UString& name) const
{
    return Find(byName_, name, &Rule::NodeTemplate::GetName);
}

// Looks in the host's index only, so the name of a plug-in's template gives null. A declared
// template could not be handed out this way: Withdraw may drop the last reference while the caller
// still holds the bare pointer.
const Rule::NodeTemplate* TemplateCatalog::FindOwn(const UString& name) const noexcept
{
    auto it = byName_.find(name.str());
    return it != byName_.end() ? it->second.get() : nullptr;
}

// The pointer belongs to the template and is valid only while that template lives.
const Rule::NodePort* InputPortOf(const Rule::NodeTemplate& nodeTemplate, const UString& name) noexcept
{
    for (const auto& port : nodeTemplate.GetInputs())
        if (port->GetName() == name) return port.get();
    return nullptr;
}

std::vector<Memory::SharedPtr<Rule::NodeTemplate>> TemplateCatalog::All() const
{
    // The host's templates are copied before the lock is taken, since they never change. The
    // result is a snapshot: later declarations and withdrawals do not alter it.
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
    // What catalogues print is text: JSON and messages cannot carry other
    // bytes (and the bad name is not quoted in the message).
    if (!IsUtf8(name.str())) throw LoadError(source + " declares a template whose name is not UTF-8");
    auto notText = [&](const std::string& what) {
        return LoadError(source + " declares the template '" + name.str() + "' with " + what + " that is not UTF-8");
    };
    if (!IsUtf8(description.GetIdentifier().GetName())) throw notText("an identifier");
    if (!IsUtf8(description.GetDescription().str())) throw notText("a description");
    for (const UString& prefix : description.GetFamilies())
        if (!IsUtf8(prefix.str())) throw notText("a port family prefix");
    // Documents name ports: each must be there, named, and named once.
    auto copyPorts = [&](const Rule::NodeTemplate::Ports& ports, const char* kind) {
        Rule::NodeTemplate::Ports copies;
        for (const auto& port : ports) {
            const bool named = port && !port->GetName().empty();
            if (named && !IsUtf8(port->GetName().str())) throw notText("an " + std::string(kind) + " port name");
            bool again = false;
            for (const auto& earlier : copies) again |= named && earlier->GetName() == port->GetName();
            if (!named || again)
                throw LoadError(source + " declares the template '" + name.str() + "' with " +
                                (named ? "two " + std::string(kind) + " ports named '" + port->GetName().str() + "'"
                                       : "an " + std::string(kind) + " port without a name"));
            const std::string what = "the " + std::string(kind) + " port '" + port->GetName().str() + "' ";
            if (!IsUtf8(port->GetValueIdentifier().GetName())) throw notText(what + "of a type");
            if (!IsUtf8(port->GetDescription().str())) throw notText(what + "described by a text");
            copies.push_back(std::make_shared<Rule::NodePort>(port->GetName(), port->GetValueIdentifier(), port->IsPerItem(),
                                                              port->GetDescription()));
        }
        return copies;
    };
    auto copy = std::make_shared<Rule::NodeTemplate>(name, description.GetIdentifier(), description.IsSingular(),
                                                     copyPorts(description.GetInputs(), "input"),
                                                     copyPorts(description.GetOutputs(), "output"),
                                                     description.GetFamilies(), description.GetDescription());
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

// Matches by address, not by name, so it takes the pointer Declare returned and not an equal
// template. An unknown pointer is ignored. The remaining entries keep their order, and whoever
// still shares the template can go on using it.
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
                           std::vector<UString> families, UString description)
    : name_(std::move(name)), id_(id), key_(id.GetName()), singular_(singular), inputs_(std::move(inputs)),
      outputs_(std::move(outputs)), families_(std::move(families)), description_(std::move(description))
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

// A fixed input wins over a family. With the prefix "List" and a fixed input "List1", "List1"
// gives false and "List2" gives true; the bare prefix "List" is accepted too unless it is itself a
// fixed input.
bool NodeTemplate::IsFamilyPort(const UString& name) const
{
    if (Runtime::InputPortOf(*this, name)) return false;
    for (const UString& prefix : families_)
        if (name.starts_with(prefix)) return true;
    return false;
}

} // namespace Korvel::Rule

namespace Korvel::ListManagement {

// Second pass over the table, now generating the template classes' static functions. Each
// identifier is built at the first call and copied out afterwards.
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
// Neither lookup is tested for null, so each such entry needs a KORVEL_INPUT entry with the same
// Name and Role. The constructor reads the same table, which is why FindByName knows the name.
#define KORVEL_INPUT_IDENTIFIER(Name, Role)                                                                            \
    Rule::Identifier Name##NodeTemplate::Get##Role##InputIdentifier()                                                  \
    {                                                                                                                  \
        return Runtime::Registry::Get().Catalog().FindByName(#Name)->GetInputPort(#Role)->GetValueIdentifier();       \
    }
#define KORVEL_END(Name)
#include "Korvel/ListManagement/NodeTemplates.def"

} // namespace Korvel::ListManagement
