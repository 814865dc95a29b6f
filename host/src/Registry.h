#pragma once
// The host's registries: initialiser functions handed over at load,
// message catalogues, node logics by template, and the template catalogue.
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Korvel::Runtime {

class TemplateCatalog : public Rule::INodeCatalog {
public:
    TemplateCatalog();
    Memory::SharedPtr<Rule::NodeTemplate> GetNodeTemplate(const UString& key) const override;
    Memory::SharedPtr<Rule::NodeTemplate> FindByName(const UString& name) const;
    const std::vector<Memory::SharedPtr<Rule::NodeTemplate>>& All() const noexcept { return all_; }

private:
    std::vector<Memory::SharedPtr<Rule::NodeTemplate>> all_;
    std::map<std::string, Memory::SharedPtr<Rule::NodeTemplate>> byKey_, byName_;
};

class Registry {
public:
    static Registry& Get();

    void AddInitializer(System::LibraryInitializer::Function function);
    void RemoveInitializer(System::LibraryInitializer::Function function);
    // The initialiser functions handed over while `token` was loading.
    std::vector<System::LibraryInitializer::Function> InitializersOf(const void* token);
    void SetLoading(const void* token);

    void AddCatalogue(const std::string& name);
    std::vector<std::string> Catalogues();

    void RegisterLogic(const Rule::Identifier& id, Rule::INodeLogic* logic);
    void WithdrawLogic(const Rule::Identifier& id, Rule::INodeLogic* logic);
    Rule::INodeLogic* FindLogic(const Rule::Identifier& id);
    std::vector<Rule::Identifier> RegisteredTemplates();

    void ClearEvents();
    void AddEvent(std::string event);
    std::vector<std::string> Events();

    TemplateCatalog& Catalog() noexcept { return catalog_; }

private:
    struct Initializer {
        System::LibraryInitializer::Function function;
        const void* token;
    };
    std::mutex mutex_;
    std::vector<Initializer> initializers_;
    const void* loading_ = nullptr;
    std::vector<std::string> catalogues_;
    std::vector<std::pair<Rule::Identifier, Rule::INodeLogic*>> logics_; // registration order
    std::vector<std::string> events_;
    TemplateCatalog catalog_;
};

} // namespace Korvel::Runtime
