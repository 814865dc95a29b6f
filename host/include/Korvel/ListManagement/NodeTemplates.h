/*
 * Declares one class for each template entry of NodeTemplates.def, by giving the entry macros a
 * meaning before including it. KORVEL_TEMPLATE opens a class, the port macros add static getters
 * to it and KORVEL_END closes it, so an entry has to keep that order.
 */
#pragma once
// The host's "List Management" node templates: identifiers and port names.
#include "Korvel/Rule/Identifier.h"
#include "Korvel/UString.h"

#include <string_view>

namespace Korvel::ListManagement {

#define KORVEL_TEMPLATE(Name, Execution)                                                                               \
    class Name##NodeTemplate {                                                                                         \
    public:                                                                                                            \
        static Rule::Identifier GetIdentifier();
// Port names are asked for on every read of a port: their length is known here.
#define KORVEL_INPUT(Name, Role, Type, Mode)                                                                           \
    static UString Get##Role##InputName() { return UString(std::string_view(#Role, sizeof(#Role) - 1)); }
// A Role of List becomes GetListOutputName(), which returns "List"; sizeof counts the closing
// zero, hence the 1 taken off.
#define KORVEL_OUTPUT(Name, Role, Type)                                                                                \
    static UString Get##Role##OutputName() { return UString(std::string_view(#Role, sizeof(#Role) - 1)); }
// Families add nothing to the class, so their entries expand to nothing.
#define KORVEL_FAMILY(Name, Role)
#define KORVEL_ANY_FAMILY(Name)
// Only declared here, like GetIdentifier; the definition has to come from a source file.
#define KORVEL_INPUT_IDENTIFIER(Name, Role) static Rule::Identifier Get##Role##InputIdentifier();
#define KORVEL_END(Name)                                                                                               \
    }                                                                                                                  \
    ;
#include "Korvel/ListManagement/NodeTemplates.def"

#pragma GCC visibility push(default)

} // namespace Korvel::ListManagement

#pragma GCC visibility pop
