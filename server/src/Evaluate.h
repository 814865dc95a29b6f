#pragma once
// One request's document through the document library, answered as the
// command would answer it: the result, or what was wrong with the document,
// or why the evaluation stopped.
#include "Korvel/Documents/Document.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace ordwyn {

struct Limits {
    std::size_t memory = 0;
    std::chrono::duration<double> time{0};
};

struct Reply {
    int status = 200; // 200 evaluated, 400 bad document, 422 stopped by the host
    std::string body;
    std::string type = "application/json";
};

// `trace`: the result carries "trace", where each output value was first seen.
Reply Evaluate(const std::string& text, const Limits& limits, bool exact, bool trace = false);
Reply GraphDot(const std::string& text);

} // namespace ordwyn
