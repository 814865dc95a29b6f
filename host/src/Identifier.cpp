// Identifiers are interned for the life of the process.
#include "Korvel/Rule/Identifier.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace Korvel::Rule {

namespace {
const std::string* Intern(std::string_view name)
{
    static std::mutex mutex;
    static auto* names = new std::unordered_set<std::string>(); // never freed: identifiers outlive everything
    std::lock_guard lock(mutex);
    return &*names->emplace(name).first;
}
} // namespace

Identifier::Identifier() : name_(Intern("")) {}
Identifier::Identifier(std::string_view name) : name_(Intern(name)) {}

namespace Types {
Identifier Object() { static const Identifier id("Object"); return id; }
Identifier Integer() { static const Identifier id("Integer"); return id; }
Identifier Double() { static const Identifier id("Double"); return id; }
Identifier Boolean() { static const Identifier id("Boolean"); return id; }
Identifier String() { static const Identifier id("String"); return id; }
Identifier List() { static const Identifier id("List"); return id; }
} // namespace Types

} // namespace Korvel::Rule
