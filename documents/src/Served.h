#pragma once
// Running a node of a document, with a hint when no loaded plug-in serves it.
#include "Korvel/Runtime/Runtime.h"

#include <vector>

namespace ordwyn {

// Evaluation::Run. Where the host refuses the node because no node logic
// serves it and the plug-in that would is known (the host's own templates
// are the library's plug-in's), the refusal says so and where that plug-in
// is: a --plugin given to the command replaces the library's own.
Korvel::Runtime::Outcome RunServed(Korvel::Runtime::Evaluation& evaluation, const Korvel::UString& node,
                                   const std::vector<Korvel::Runtime::Port>& ports);

} // namespace ordwyn
