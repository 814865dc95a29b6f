#pragma once
// One request's document through the document library, answered as the
// command would answer it: the result, or what was wrong with the document,
// or why the evaluation stopped.
#include "Korvel/Documents/Document.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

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

// An error text past this many bytes is cut (the library cuts what it
// quotes; this bounds the rest, whatever it repeats).
inline constexpr std::size_t kErrorTextLimit = 2048;

// `trace`: the result carries "trace", where each output value was first seen.
Reply Evaluate(const std::string& text, const Limits& limits, bool exact, bool trace = false);
// The DOT of the document's graph, read and printed within `limits`.
Reply GraphDot(const std::string& text, const Limits& limits);

// `text` cut at a UTF-8 character's boundary within `limit` bytes, with "..."
// after a cut.
std::string CutText(std::string_view text, std::size_t limit);

} // namespace ordwyn
