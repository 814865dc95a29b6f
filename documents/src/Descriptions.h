#pragma once
#include <string_view>
#include <vector>

namespace ordwyn {

struct NodeDescriptionRow {
    std::string_view node;
    std::string_view text;
};

// Case-insensitive alphabetical order of node names.
const std::vector<NodeDescriptionRow>& NodeDescriptions();

} // namespace ordwyn
