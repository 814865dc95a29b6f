#pragma once
#include "Korvel/Export.h"
// A type or template identifier. Identifiers are interned by the host, so
// copying and comparing one costs a pointer.
#include "Korvel/UString.h"

#include <string>

#pragma GCC visibility push(default)

namespace Korvel::Rule {

class KORVEL_API Identifier {
public:
    Identifier();                       // the empty identifier
    explicit Identifier(std::string_view name);
    const std::string& GetName() const noexcept { return *name_; }
    friend bool operator==(const Identifier& a, const Identifier& b) noexcept { return a.name_ == b.name_; }

private:
    const std::string* name_;
};

// The value types the host knows.
namespace Types {
Identifier Object();
Identifier Integer();
Identifier Double();
Identifier Boolean();
Identifier String();
Identifier List();
} // namespace Types

} // namespace Korvel::Rule

#pragma GCC visibility pop
