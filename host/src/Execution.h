#pragma once
// One run of one node: its template, its connected inputs and what it
// reports. NodeExecutionHelper is the node's view of it.
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Runtime/Runtime.h"

#include <vector>

namespace Korvel::Runtime {

class Arena;

class Execution {
public:
    Execution(const Rule::NodeTemplate& nodeTemplate, const std::vector<Port>& inputs, Outcome& outcome, unsigned tag,
              Arena& arena);

    const Rule::NodeTemplate& Template() const noexcept { return template_; }
    const Port* Input(const UString& name) const noexcept;
    const std::vector<Port>& Inputs() const noexcept { return inputs_; }
    // Connected ports by name, bytewise; and in the template's order, added ports last.
    const std::vector<const Port*>& ByName() const noexcept { return byName_; }
    const std::vector<const Port*>& InOrder() const noexcept { return inOrder_; }
    Outcome& Result() noexcept { return outcome_; }
    unsigned Tag() const noexcept { return tag_; }
    Arena& GetArena() noexcept { return arena_; }

private:
    const Rule::NodeTemplate& template_;
    const std::vector<Port>& inputs_;
    std::vector<const Port*> byName_, inOrder_;
    Outcome& outcome_;
    unsigned tag_;
    Arena& arena_;
};

} // namespace Korvel::Runtime
