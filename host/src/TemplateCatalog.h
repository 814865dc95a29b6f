#pragma once
#include "Korvel/Rule/NodeLogic.h"

#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Korvel::Runtime {

// The host's own templates, then those that plug-ins declare while they
// are loaded (in the order declared).
class TemplateCatalog : public Rule::INodeCatalog {
public:
    TemplateCatalog();
    Memory::SharedPtr<Rule::NodeTemplate> GetNodeTemplate(const UString& key) const override;
    Memory::SharedPtr<Rule::NodeTemplate> FindByName(const UString& name) const;
    // The host's own template named `name`, or null. It lives as long as the
    // catalogue, so no shared count moves: every thread running a node would
    // write that count's cache line.
    const Rule::NodeTemplate* FindOwn(const UString& name) const noexcept;
    std::vector<Memory::SharedPtr<Rule::NodeTemplate>> All() const;

    // Adds a copy of `description` made by the host, so that no part of it
    // depends on the declaring plug-in's code once that is unloaded. Throws
    // LoadError when its name or identifier is taken, naming both sources.
    Memory::SharedPtr<Rule::NodeTemplate> Declare(const Rule::NodeTemplate& description, const std::string& source);
    void Withdraw(const Rule::NodeTemplate* declared);

private:
    struct Declared {
        Memory::SharedPtr<Rule::NodeTemplate> nodeTemplate;
        std::string source;
    };
    using Index = std::map<std::string, Memory::SharedPtr<Rule::NodeTemplate>>;
    // The template whose `field` (the key or the name) is `value`: the host's
    // own through `index`, then the declared ones in order.
    Memory::SharedPtr<Rule::NodeTemplate> Find(const Index& index, const UString& value,
                                               const UString& (Rule::NodeTemplate::*field)() const noexcept) const;

    std::vector<Memory::SharedPtr<Rule::NodeTemplate>> all_; // the host's own: never changes
    Index byKey_, byName_;
    mutable std::shared_mutex declaredMutex_;
    std::vector<Declared> declared_;
};

// The input port of `nodeTemplate` named `name`, or null. Reads the ports in
// place, where GetInputPort copies a shared pointer (whose count every
// thread reading the same template would fight over).
const Rule::NodePort* InputPortOf(const Rule::NodeTemplate& nodeTemplate, const UString& name) noexcept;

} // namespace Korvel::Runtime
