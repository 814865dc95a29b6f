#pragma once
// ASCII case folding eight bytes at a time, for the comparisons and keys
// that ignore ASCII case.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Korvel::Rule::Ascii {

// Eight bytes with the ASCII capitals turned into small letters; every
// other byte, non-ASCII ones included, unchanged. No byte carries into the
// next: each sum stays below 0x100.
inline std::uint64_t LowerWord(std::uint64_t w) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const std::uint64_t low7 = w & ~high;
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * ones; // high bit set where the byte's low 7 bits >= 'A'
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones; // ... > 'Z'
    const std::uint64_t capitals = (atLeastA ^ pastZ) & ~w & high;
    return w | (capitals >> 2);
}

inline std::uint64_t Load(const char* at) noexcept
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The last `left` (1 to 7) bytes of a text of `size` bytes ending at
// p + left, as the low bytes of a word with zeros above: in whole loads,
// since bytes copied one by one into a word stall the load that reads it.
inline std::uint64_t Tail(const char* p, std::size_t left, std::size_t size) noexcept
{
    if (size >= 8) return Load(p + left - 8) >> (8 * (8 - left));
    auto load4 = [](const char* at) {
        std::uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return std::uint64_t{word};
    };
    if (left >= 4) return load4(p) | load4(p + left - 4) << (8 * (left - 4));
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(left / 2) | byte(left - 1);
}

// Equal but for ASCII case.
inline bool SameIgnoringCase(const std::string& a, const std::string& b) noexcept
{
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    std::size_t left = size;
    for (; left >= 8; p += 8, q += 8, left -= 8)
        if (LowerWord(Load(p)) != LowerWord(Load(q))) return false;
    return left == 0 || LowerWord(Tail(p, left, size)) == LowerWord(Tail(q, left, size));
}

} // namespace Korvel::Rule::Ascii
