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
// the encoding never leaves the process.
class PackedWriter {
public:
    void Integer(std::int32_t v) { Tagged('i', &v, sizeof v); }
    void Double(double v) { Tagged('d', &v, sizeof v); }
    void String(std::string_view text)
    {
        std::uint64_t length = text.size();
        Tagged('s', &length, sizeof length);
        Append(text.data(), text.size());
    }
    void Boolean(bool v) { bytes_.push_back(v ? 't' : 'f'); }
    void Null() { bytes_.push_back('n'); }
    // Returns where the count goes, filled in by CloseList.
    std::size_t OpenList()
    {
        std::uint64_t none = 0;
        Tagged('[', &none, sizeof none);
        return bytes_.size() - sizeof none;
    }
    void CloseList(std::size_t at, std::uint64_t count) { std::memcpy(bytes_.data() + at, &count, sizeof count); }
    Json Take()
    {
        bytes_.shrink_to_fit();
        return Json::binary(std::move(bytes_), kPackedSubtype);
    }

private:
    void Tagged(char tag, const void* data, std::size_t size)
    {
        bytes_.push_back(static_cast<std::uint8_t>(tag));
        Append(data, size);
    }
    void Append(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    std::vector<std::uint8_t> bytes_;
};

// The values of a packed port as proxies of `evaluation`.
Korvel::Runtime::Values Unpack(Korvel::Runtime::Evaluation& evaluation, const Json& packed);

} // namespace ordwyn::detail
