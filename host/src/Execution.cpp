/*
 * Prepares two orderings of a run's input ports and turns a null pointer among their values into
 * BadRequest. The constructor fills both lists with pointers into the caller's vector, which must
 * therefore stay in place during the run. HandOver copies a port and marks it in tested_, and
 * CheckRest later scans the unmarked ones.
 */
#include "Execution.h"
#include "TemplateCatalog.h"

#include <algorithm>
#include <string>

namespace Korvel::Runtime {

void CheckNoNullPointers(const std::vector<Port>& ports, const unsigned char* skip)
{
    for (std::size_t p = 0; p < ports.size(); ++p) {
        if (skip && skip[p]) continue;
        const Port& port = ports[p];
        for (std::size_t i = 0; i < port.values.size(); ++i)
            if (!port.values[i])
                throw BadRequest("value " + std::to_string(i) + " of input port '" + port.name.str() +
                                 "' is a null pointer");
    }
}

Execution::Execution(const Rule::NodeTemplate& nodeTemplate, const std::vector<Port>& inputs, Outcome& outcome,
                     unsigned tag, Arena& arena)
    : template_(nodeTemplate), inputs_(inputs), tested_(inputs.size(), 0), outcome_(outcome), tag_(tag), arena_(arena)
{
    for (const Port& port : inputs_) byName_.push_back(&port);
    std::stable_sort(byName_.begin(), byName_.end(),
                     [](const Port* a, const Port* b) { return UString::BytewiseComparator{}(a->name, b->name); });
    // With a template declaring a, b and inputs b, x, a, this gives a, b; the next loop adds x.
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

void Execution::HandOver(const Port& port, Rule::ProxyList& to)
{
    to.clear();
    if (!CopyTested(port.values.data(), port.values.size(), to)) NullPointerMet();
    // Reached only when the copy met no null, so a port holding one stays unmarked.
    MarkTested(port);
}

void Execution::CheckRest() const { CheckNoNullPointers(inputs_, tested_.data()); }

void Execution::NullPointerMet() const
{
    // Scans from the first port again, since CopyTested tells only that a null exists, not where.
    CheckNoNullPointers(inputs_);
    throw BadRequest("a null pointer among the input values was not found again"); // the inputs changed under the run
}

} // namespace Korvel::Runtime
