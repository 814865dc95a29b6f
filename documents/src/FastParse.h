#pragma once
// The quick reader of documents (simdjson), behind Parse.
#include "Korvel/Documents/Document.h"

#include <optional>
#include <string_view>

namespace ordwyn::detail {

// The tree of `text` when it is a well-formed object or array that passes
// every check of Parse; nullopt otherwise, or when in doubt. `capacity`:
// the bytes readable from text.data(); 64 beyond the text spare a copy.
// `pack`: the literal values of ports packed, as ParseForRun keeps them.
// The tree is charged to `budget` as the careful reader charges its own,
// and the parser's working memory while it lasts; past the limit, nullopt
// with everything refunded.
std::optional<Json> FastParse(std::string_view text, std::size_t capacity, bool pack,
                              Korvel::Runtime::Evaluation* budget);

} // namespace ordwyn::detail
