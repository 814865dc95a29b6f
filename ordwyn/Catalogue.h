#pragma once
// The library's own catalogue, for its node files and start-up only (not
// installed): each node file ends with ORDWYN_REGISTER_NODE_LOGIC(Class),
// which registers the class under the template of its row of Catalogue.def,
// in the order of the rows (explicit priorities, since C++ does not order
// initialisation across files).
#include "Registration.h"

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
    void Register##Logic() { RegisterNodeLogic<Logic, CatalogueRow<Logic>::TemplateType>(); }                         \
    __attribute__((init_priority(kFirstInitPriority + CatalogueRow<Logic>::position))) static ::Korvel::System::LibraryInitializer \
        Logic##Initializer(&Register##Logic);
