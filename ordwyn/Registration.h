#pragma once
// Registration of node logics. Each node file ends with
// ORDWYN_REGISTER_NODE_LOGIC(Class): a registration function, and a
// LibraryInitializer constructed at load in the order of Catalogue.def
// (explicit priorities, since C++ does not order initialisation across
// files).
#include "Korvel/ListManagement/NodeTemplates.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/System.h"

namespace Korvel::ListManagement {

template <class Logic> struct CatalogueRow;

#define ORDWYN_CATALOGUE_ROW(Row, Logic, Template)                                                                     \
    class Logic;                                                                                                       \
    template <> struct CatalogueRow<Logic> {                                                                           \
        static constexpr int position = Row;                                                                           \
        using TemplateType = Template;                                                                                 \
    };
#include "Catalogue.def"
#undef ORDWYN_CATALOGUE_ROW

// The catalogue's start-up runs first, then the rows in order.
inline constexpr int kFirstInitPriority = 1000;

} // namespace Korvel::ListManagement

#define ORDWYN_REGISTER_NODE_LOGIC(Logic)                                                                              \
    void Register##Logic()                                                                                             \
    {                                                                                                                  \
        /* Created once, under the thread-safe initialisation of the static. */                                      \
        [[maybe_unused]] static const ::Korvel::Rule::NodeLogicRegistrar registrar = [] {                              \
            auto* logic = new Logic();                                                                                 \
            return ::Korvel::Rule::NodeLogicRegistrar(CatalogueRow<Logic>::TemplateType::GetIdentifier(), logic);      \
        }();                                                                                                           \
    }                                                                                                                  \
    __attribute__((init_priority(kFirstInitPriority + CatalogueRow<Logic>::position))) static ::Korvel::System::LibraryInitializer \
        Logic##Initializer(&Register##Logic);
