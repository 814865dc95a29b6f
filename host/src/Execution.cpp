#include "Execution.h"
#include "TemplateCatalog.h"

#include <algorithm>

namespace Korvel::Runtime {

Execution::Execution(const Rule::NodeTemplate& nodeTemplate, const std::vector<Port>& inputs, Outcome& outcome,
                     unsigned tag, Arena& arena)
    : template_(nodeTemplate), inputs_(inputs), outcome_(outcome), tag_(tag), arena_(arena)
{
    for (const Port& port : inputs_) byName_.push_back(&port);
    std::stable_sort(byName_.begin(), byName_.end(),
                     [](const Port* a, const Port* b) { return UString::BytewiseComparator{}(a->name, b->name); });
    for (const auto& declared : template_.GetInputs())
        for (const Port& port : inputs_)
            if (port.name == declared->GetName()) inOrder_.push_back(&port);
    for (const Port& port : inputs_)
        if (!InputPortOf(template_, port.name)) inOrder_.push_back(&port);
}

const Port* Execution::Input(const UString& name) const noexcept
{
    for (const Port& port : inputs_)
        if (port.name == name) return &port;
    return nullptr;
}

} // namespace Korvel::Runtime
