#pragma once
#include "Korvel/Export.h"
// A type or template identifier. Identifiers are interned by the host, so
// copying and comparing one costs a pointer.
#include "Korvel/UString.h"

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace Korvel::Rule {

namespace detail {
// An interned name and its place in the order of interning.
struct InternedName {
    std::string name;
    std::uint32_t number;
};
} // namespace detail

class KORVEL_API Identifier {
public:
    Identifier();                       // the empty identifier
    explicit Identifier(std::string_view name);
    const std::string& GetName() const noexcept { return name_->name; }
    friend bool operator==(const Identifier& a, const Identifier& b) noexcept { return a.name_ == b.name_; }

    // 32 bits that stand for the identifier, where a list proxy keeps its
    // type beside its kind (a pointer would make every list 8 bytes larger).
    std::uint32_t Number() const noexcept { return name_->number; }
    // The identifier of a Number(), from any thread.
    static Identifier Numbered(std::uint32_t number) noexcept;

private:
    explicit Identifier(const detail::InternedName* name) noexcept : name_(name) {}
    const detail::InternedName* name_;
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
