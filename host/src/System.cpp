// Start-up services, messages, the checking level and the class registry.
#include "Registry.h"

#include "Korvel/Checking.h"
#include "Korvel/OM.h"
#include "Korvel/System.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

int MACH__checking_level = 0;

void ERROR_assertion_failed(const char* sourceFile, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw Korvel::AssertionFailed(std::string("assertion failed in ") + (sourceFile ? sourceFile : "?") + ": " + text);
}

namespace Korvel {

void AssertPointerClass(const OM::Object* pointer, OM::ClassId id, const char* expression, const char* sourceFile, int line)
{
    if (pointer && pointer->IsOfClass(id)) return;
    ERROR_assertion_failed(sourceFile, "line %d: %s is %s", line, expression,
                           pointer ? "not of the expected class" : "a null pointer");
}

namespace System {

LibraryInitializer::LibraryInitializer(Function function) : function_(function)
{
    Runtime::Registry::Get().AddInitializer(function_);
}

LibraryInitializer::~LibraryInitializer() { Runtime::Registry::Get().RemoveInitializer(function_); }

namespace L10N {

namespace {
using Catalogue = std::map<std::string, std::string, std::less<>>; // looked up by the key's own characters

struct Messages {
    std::shared_mutex mutex;
    std::shared_ptr<const Catalogue> texts = std::make_shared<Catalogue>();
    // Until texts are set, every lookup answers the default: no lock needed.
    std::atomic<bool> anySet{false};
};
Messages& TheMessages()
{
    static auto* messages = new Messages();
    return *messages;
}
} // namespace

LibraryRegistrant::LibraryRegistrant(const char* catalogueName) { Runtime::Registry::Get().AddCatalogue(catalogueName); }

const char* Localize(const char*, const char* key, const char* defaultText, const char*, LocalizeCallback)
{
    Messages& messages = TheMessages();
    if (!messages.anySet.load(std::memory_order_acquire)) return defaultText;
    std::shared_lock lock(messages.mutex);
    // Replaced catalogues are kept alive, so a returned text never dangles.
    auto it = messages.texts->find(std::string_view(key ? key : ""));
    return it == messages.texts->end() ? defaultText : it->second.c_str();
}

void SetMessages(std::map<std::string, std::string> texts)
{
    static auto* retired = new std::vector<std::shared_ptr<const Catalogue>>();
    Messages& messages = TheMessages();
    auto catalogue = std::make_shared<const Catalogue>(texts.begin(), texts.end());
    std::unique_lock lock(messages.mutex);
    retired->push_back(messages.texts);
    messages.texts = std::move(catalogue);
    messages.anySet.store(true, std::memory_order_release);
}

} // namespace L10N
} // namespace System

namespace Runtime {

void SetMessages(std::map<std::string, std::string> messages) { System::L10N::SetMessages(std::move(messages)); }
std::vector<std::string> RegisteredCatalogues() { return Registry::Get().Catalogues(); }
std::vector<Rule::Identifier> RegisteredTemplates() { return Registry::Get().RegisteredTemplates(); }
std::vector<std::string> LoadEvents() { return Registry::Get().Events(); }

std::vector<Memory::SharedPtr<Rule::NodeTemplate>> Templates() { return Registry::Get().Catalog().All(); }

Memory::SharedPtr<Rule::NodeTemplate> FindTemplate(const UString& name) { return Registry::Get().Catalog().FindByName(name); }

} // namespace Runtime
} // namespace Korvel
