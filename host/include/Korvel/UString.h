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
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8)
                if (Load<std::uint64_t>(p + i) != Load<std::uint64_t>(q + i)) return false;
            return Load<std::uint64_t>(p + n - 8) == Load<std::uint64_t>(q + n - 8);
        }
        if (n >= 4)
            return Load<std::uint32_t>(p) == Load<std::uint32_t>(q) &&
                   Load<std::uint32_t>(p + n - 4) == Load<std::uint32_t>(q + n - 4);
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }

    // Orders names by their bytes (unsigned), as the host's port maps do.
    struct BytewiseComparator {
        using is_transparent = void;
        bool operator()(const UString& a, const UString& b) const noexcept { return Compare(a.text_, b.text_) < 0; }
    };

private:
    // Port maps compare names on every lookup, and names are short: eight
    // bytes at a time in place, rather than a call to the library's memcmp.
    template <class Word> static Word Load(const char* p) noexcept
    {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static std::uint64_t Word(const char* p) noexcept
    {
        return __builtin_bswap64(Load<std::uint64_t>(p)); // byte order becomes numeric order
    }
    static std::uint64_t Short(const char* p, std::size_t n) noexcept // n < 8, left-aligned
    {
        if (n >= 4) {
            // The tail overlaps the head: equal there, so the order still holds.
            return (std::uint64_t(__builtin_bswap32(Load<std::uint32_t>(p))) << 32) |
                   __builtin_bswap32(Load<std::uint32_t>(p + n - 4));
        }
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(static_cast<unsigned char>(p[i])) << (56 - 8 * i);
        return w;
    }
    static int Compare(const std::string& a, const std::string& b) noexcept
    {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        const char* p = a.data();
        const char* q = b.data();
        std::uint64_t x = 0, y = 0;
        if (n >= 8) {
            std::size_t i = 0;
            for (; i + 8 < n; i += 8) {
                x = Word(p + i);
                y = Word(q + i);
                if (x != y) return x < y ? -1 : 1;
            }
            x = Word(p + n - 8); // the last eight, overlapping the words before
            y = Word(q + n - 8);
        } else {
            x = Short(p, n);
            y = Short(q, n);
        }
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
