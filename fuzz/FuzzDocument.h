#pragma once
// One arbitrary document evaluated the way `ordwyn run` evaluates it, with a
// small memory limit. Shared by the fuzz target and the regression test, so
// that a crash input replays exactly as it was found.
#include "Document.h"
#include "Graph.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ordwyn::fuzz {

// Small enough that the sizes a document can name (2,147,483,647 items)
// run out within milliseconds, large enough for every example.
inline constexpr std::size_t kMemoryLimit = std::size_t(32) << 20;

// Returns what the command would print, or the refusal or host error it
// would report. Those are the outcomes a document may have; any other
// exception escapes, and the fuzzer counts it as a crash.
inline std::string EvaluateDocument(std::string_view text)
{
    std::string out;
    try {
        Json document = Parse(text);
        Graph graph = ReadGraph(document);
        Korvel::Runtime::Evaluation evaluation(kMemoryLimit);
        std::vector<NodeResult> results = RunGraph(evaluation, graph);
        if (graph.single) WriteOutcome(out, results.front().outcome);
        else WriteGraphResults(out, results);
    } catch (const BadDocument& e) {
        out = std::string("bad document: ") + e.what();
    } catch (const Korvel::Runtime::BadRequest& e) {
        out = std::string("bad request: ") + e.what();
    } catch (const Korvel::Memory::OutOfMemory& e) {
        out = e.what();
    } catch (const Korvel::AssertionFailed& e) {
        out = std::string("assertion: ") + e.what();
    }
    return out;
}

} // namespace ordwyn::fuzz
