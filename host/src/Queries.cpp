// What the runtime answers about its registrations.
#include "Registry.h"

#include "Korvel/Runtime/Runtime.h"

namespace Korvel::Runtime {

// Forwards each query to the one process-wide Registry; catalogue names, template ids and events
// come back as copies taken under its mutex, so later registrations don't alter them.
std::vector<std::string> RegisteredCatalogues() { return Registry::Get().Catalogues(); }
// In registration order, without the ids whose logic belongs to an object marked by Close and not
// yet reopened.
std::vector<Rule::Identifier> RegisteredTemplates() { return Registry::Get().RegisteredTemplates(); }
std::vector<std::string> LoadEvents() { return Registry::Get().Events(); }

std::vector<Memory::SharedPtr<Rule::NodeTemplate>> Templates() { return Registry::Get().Catalog().All(); }

Memory::SharedPtr<Rule::NodeTemplate> FindTemplate(const UString& name) { return Registry::Get().Catalog().FindByName(name); }
const Rule::NodeTemplate* FindHostTemplate(const UString& name) noexcept { return Registry::Get().Catalog().FindOwn(name); }

} // namespace Korvel::Runtime
