#pragma once
// Registration of node logics. A plug-in's node file ends with
// ORDWYN_REGISTER_NODE(Logic, Template): a LibraryInitializer whose function
// registers `Logic` under `Template` when the host initialises the plug-in.
// The library's own node files register in the order of its catalogue
// instead (Catalogue.h, not installed).
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

namespace Korvel::ListManagement {

// The registration function of `Logic`. Its first call creates the one
// instance of `Logic` and registers it under `Template`; when `Template` is
// one of the plug-in's own (it has a static Describe() giving a
// Rule::NodeTemplate), the host is told of the template first. Later calls
// find both done (thread-safe initialisation of the statics). Both are
// withdrawn at unload, the logic first.
template <class Logic, class Template> void RegisterNodeLogic()
{
    if constexpr (requires { Template::Describe(); }) {
        [[maybe_unused]] static const Rule::NodeTemplateRegistrar declared(Template::Describe());
    }
    [[maybe_unused]] static const Rule::NodeLogicRegistrar registrar = [] {
        auto* logic = new Logic(); // created before the identifier is fetched
        return Rule::NodeLogicRegistrar(Template::GetIdentifier(), logic);
    }();
}

} // namespace Korvel::ListManagement

#define ORDWYN_REGISTER_NODE(Logic, Template)                                                                          \
    [[maybe_unused]] static ::Korvel::System::LibraryInitializer Logic##Initializer(                                   \
        &::Korvel::ListManagement::RegisterNodeLogic<Logic, Template>);
