#pragma once
// The host's registries: initialiser functions handed over at load,
// message catalogues, node logics by template, and the template catalogue.
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

#include <map>
#include <mutex>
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
    std::vector<Memory::SharedPtr<Rule::NodeTemplate>> all_; // the host's own: never changes
    std::map<std::string, Memory::SharedPtr<Rule::NodeTemplate>> byKey_, byName_;
    mutable std::shared_mutex declaredMutex_;
    std::vector<Declared> declared_;
};

// Names the plug-in whose start-up runs on this thread while it lives, so
// that a refused registration can say where it came from.
class LoadingPlugin {
public:
    explicit LoadingPlugin(const std::string& path);
    ~LoadingPlugin();
    LoadingPlugin(const LoadingPlugin&) = delete;
    LoadingPlugin& operator=(const LoadingPlugin&) = delete;
    // The path of that plug-in, or a phrase for the embedding program itself.
    static std::string Source();

private:
    const std::string* previous_;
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
    struct Logic {
        Rule::Identifier id;
        Rule::INodeLogic* logic;
        std::string source; // the plug-in that registered it
    };
    std::vector<Logic> logics_; // registration order
    std::vector<std::string> events_;
    TemplateCatalog catalog_;
};

} // namespace Korvel::Runtime
