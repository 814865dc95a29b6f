#pragma once
#include "Korvel/Export.h"
// Host string type: UTF-8 bytes, compared bytewise and case-sensitively.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace Korvel {

class KORVEL_API UString {
public:
    UString() = default;
    UString(const char* text) : text_(text ? text : "") {}
    UString(std::string text) : text_(std::move(text)) {}
    UString(std::string_view text) : text_(text) {}

    const std::string& str() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }

    bool starts_with(const UString& prefix) const noexcept { return std::string_view(text_).starts_with(prefix.text_); }
    friend bool operator==(const UString& a, const UString& b) noexcept { return a.text_ == b.text_; }

    // Orders names by their bytes (unsigned), as the host's port maps do.
    struct BytewiseComparator {
        using is_transparent = void;
        bool operator()(const UString& a, const UString& b) const noexcept { return a.text_ < b.text_; }
    };

private:
    std::string text_;
};

} // namespace Korvel

template <> struct std::hash<Korvel::UString> {
    std::size_t operator()(const Korvel::UString& s) const noexcept { return std::hash<std::string>{}(s.str()); }
};

#pragma GCC visibility pop
