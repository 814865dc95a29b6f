#pragma once
#include "Korvel/Export.h"
// Host string type: UTF-8 bytes, compared bytewise and case-sensitively.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    friend bool operator==(const UString& a, const UString& b) noexcept
    {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        const char* p = a.text_.data();
        const char* q = b.text_.data();
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            if (Load(p + i) != Load(q + i)) return false;
        return Tail(p + i, n - i) == Tail(q + i, n - i);
    }

    // Orders names by their bytes (unsigned), as the host's port maps do.
    struct BytewiseComparator {
        using is_transparent = void;
        bool operator()(const UString& a, const UString& b) const noexcept { return Compare(a.text_, b.text_) < 0; }
    };

private:
    // Port maps compare names on every lookup, and names are short: eight
    // bytes at a time in place, rather than a call to the library's memcmp.
    // The rest is read byte by byte: a name is often compared right after
    // it was copied, and a wider load across the copy's narrower stores
    // would wait for them to reach the cache.
    static std::uint64_t Load(const char* p) noexcept
    {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return __builtin_bswap64(w); // byte order becomes numeric order
    }
    static std::uint64_t Tail(const char* p, std::size_t n) noexcept // n < 8
    {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i) w = (w << 8) | static_cast<unsigned char>(p[i]);
        return w;
    }
    static int Compare(const std::string& a, const std::string& b) noexcept
    {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        const char* p = a.data();
        const char* q = b.data();
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t x = Load(p + i), y = Load(q + i);
            if (x != y) return x < y ? -1 : 1;
        }
        // Tails of equal length: as numbers they order as their bytes do.
        const std::uint64_t x = Tail(p + i, n - i), y = Tail(q + i, n - i);
        if (x != y) return x < y ? -1 : 1;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

    std::string text_;
};

} // namespace Korvel

template <> struct std::hash<Korvel::UString> {
    std::size_t operator()(const Korvel::UString& s) const noexcept { return std::hash<std::string>{}(s.str()); }
};

#pragma GCC visibility pop
