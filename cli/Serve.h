#pragma once
// `ordwyn serve` once its arguments are read and the plug-in is loaded.
#include "Korvel/Server/Server.h"

#include <iosfwd>

namespace ordwyn {

// The page and the examples from the folder beside the command (or its
// installed share/ordwyn): bin/../share/ordwyn/{web,examples/graphs}.
std::filesystem::path ShareFolder();

// Serves until SIGINT or SIGTERM; prints the address on `out`.
int ServeUntilSignal(ServerSettings settings, std::ostream& out, std::ostream& err);

} // namespace ordwyn

// The serve module's entry, which the command finds by this name: the
// exit status, with a server's own failure already told on `err`.
extern "C" int ordwyn_serve(ordwyn::ServerSettings* settings, std::ostream* out, std::ostream* err);
using OrdwynServeEntry = int (*)(ordwyn::ServerSettings*, std::ostream*, std::ostream*);

namespace ordwyn {

} // namespace ordwyn
