// Running a node of a document, with a hint when no loaded plug-in serves it.
#include "Served.h"

#include "Korvel/Documents/Text.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ordwyn {

namespace {

// The library's own plug-in where it lies beside this library: in the same
// folder in a build tree, in ordwyn/ below it where both are installed;
// "" when it is in neither.
std::string LibraryPlugin()
{
    namespace fs = std::filesystem;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryPlugin), &info) || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(info.dli_fname), ec).parent_path();
    if (ec) return {};
    for (const fs::path& candidate : {folder / "libordwyn.so", folder / "ordwyn" / "libordwyn.so"}) {
        fs::path found = fs::canonical(candidate, ec);
        if (!ec && fs::is_regular_file(found, ec)) return found.string();
    }
    return {};
}

// What to add to the host's refusal of `node`, or "" when nothing is known.
std::string Hint(const Korvel::UString& node)
{
    const Korvel::Rule::NodeTemplate* own = Korvel::Runtime::FindHostTemplate(node);
    if (!own || Korvel::Rule::RegistrationService::FindNodeLogic(own->GetIdentifier())) return {};
    // The path as a message may carry it: on one line, as text.
    const std::string plugin = EscapeControls(LibraryPlugin());
    return ": " + node.str() + " is a node of the library's own plug-in, which is not loaded (a --plugin given "
           "replaces it; add --plugin " + (plugin.empty() ? std::string("PATH/libordwyn.so") : plugin) + ")";
}

} // namespace

Korvel::Runtime::Outcome RunServed(Korvel::Runtime::Evaluation& evaluation, const Korvel::UString& node,
                                   const std::vector<Korvel::Runtime::Port>& ports)
{
    try {
        return evaluation.Run(node, ports);
    } catch (const Korvel::Runtime::BadRequest& refused) {
        std::string hint = Hint(node);
        if (hint.empty()) throw;
        throw Korvel::Runtime::BadRequest(refused.what() + hint);
    }
}

} // namespace ordwyn
