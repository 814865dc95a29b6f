#pragma once
// The literal values of a port, checked while reading and kept compactly in
// a binary value of the document tree, for a document about to run: a tree
// of JSON values costs several times the text, and as much again to build
// and to tear down. Only lists of plain values are packed (numbers,
// strings, booleans, nulls, lists of them); a port with an object among its
// values ({"null": T}, {"invalid": V}) stays a tree.
#include "Korvel/Documents/Document.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ordwyn::detail {

inline constexpr std::uint8_t kPackedSubtype = 0x6f;

inline bool IsPacked(const Json& value)
{
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kPackedSubtype;
}

// A tag byte per value: 'i' int32, 'd' double, 's' length and bytes,
// 't' 'f' 'n', '[' item count and items. Numbers in the machine's order:
// the encoding never leaves the process. Lengths and counts take 7 bits a
// byte, so that a short string or list costs two bytes beside its content.
class PackedWriter {
public:
    // `room`: what the values will likely take, reserved so that the bytes
    // are written once, without growth (room never written costs nothing).
    explicit PackedWriter(std::size_t room) { bytes_.reserve(room); }
    void Integer(std::int32_t v) { Tagged('i', &v, sizeof v); }
    void Double(double v) { Tagged('d', &v, sizeof v); }
    void String(std::string_view text)
    {
        Byte('s');
        Count(text.size());
        Append(text.data(), text.size());
    }
    void Boolean(bool v) { Byte(v ? 't' : 'f'); }
    void Null() { Byte('n'); }
    void List(std::uint64_t count)
    {
        Byte('[');
        Count(count);
    }
    std::size_t Size() const noexcept { return bytes_.size(); }
    Json Take() { return Json::binary(std::move(bytes_), kPackedSubtype); }

private:
    void Byte(char b) { bytes_.push_back(static_cast<std::uint8_t>(b)); }
    void Count(std::uint64_t n)
    {
        for (; n >= 0x80; n >>= 7) Byte(static_cast<char>(0x80 | (n & 0x7f)));
        Byte(static_cast<char>(n));
    }
    void Tagged(char tag, const void* data, std::size_t size)
    {
        Byte(tag);
        Append(data, size);
    }
    void Append(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    std::vector<std::uint8_t> bytes_;
};

// Reads a count written by PackedWriter at `p`, moving past it.
inline std::uint64_t ReadPackedCount(const std::uint8_t*& p) noexcept
{
    std::uint64_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        n |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return n;
    }
}

// The values of a packed port as proxies of `evaluation`. The bytes are
// checked whole first (a binary value of that subtype may come from
// anywhere): BadDocument, naming `where`, for any that PackedWriter would
// not have written.
Korvel::Runtime::Values Unpack(Korvel::Runtime::Evaluation& evaluation, const Json& packed, std::string_view where);
// The check alone.
void CheckPacked(const Json& packed, std::string_view where);

} // namespace ordwyn::detail
