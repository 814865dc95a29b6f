// libFuzzer target: every input is a document for `ordwyn run`, single-node
// or graph, on any node of the loaded plug-in.
#include "FuzzDocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Loaded once, before the first input, so that the fuzzer sees the
    // plug-in's coverage counters from the start.
    static Korvel::Runtime::Plugin plugin(ORDWYN_PLUGIN_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ordwyn::fuzz::EvaluateDocument({reinterpret_cast<const char*>(data), size});
    return 0;
}
