#pragma once
// Values on their way between Python and the runtime, packed into one byte
// string. Python objects can be read only while holding the interpreter's
// lock and proxies only in the thread that owns their evaluation; a packed
// form lets the runtime side (making proxies, running, reading results) run
// with the lock released and on worker threads.
#include "Korvel/Runtime/Runtime.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ordwyn::python {

enum class Tag : std::uint8_t {
    Integer = 1, // int32
    Double,      // double
    True,
    False,
    String,  // u32 length, bytes
    Null,    // u8 kind
    Invalid, // the next value, marked not valid
    List,    // u32 count, the items
    Object,  // a value that is not null and has no Python form (read as None)
    Map,     // u32 count; per entry text key and value (documents only)
};

class PackedWriter {
public:
    explicit PackedWriter(std::string& out) : out_(out) {}
    void Put(Tag tag) { out_.push_back(static_cast<char>(tag)); }
    void Byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void U32(std::uint32_t v) { Raw(&v, sizeof v); }
    void I32(std::int32_t v) { Raw(&v, sizeof v); }
    void F64(double v) { Raw(&v, sizeof v); }
    void Text(std::string_view s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        out_.append(s.data(), s.size());
    }
    void Raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    std::size_t Size() const noexcept { return out_.size(); }
    std::string& Buffer() noexcept { return out_; }

private:
    std::string& out_;
};

// Reads what a PackedWriter wrote, in the same order. The data was written
// by this module, so it is trusted; reads past the end are still refused.
class PackedReader {
public:
    explicit PackedReader(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}
    Tag Next() { return static_cast<Tag>(Byte()); }
    // The next tag, left to read (none at the end).
    Tag Peek() const noexcept { return p_ == end_ ? Tag{} : static_cast<Tag>(*p_); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(*Take(1)); }
    std::uint32_t U32() { return Copy<std::uint32_t>(); }
    std::int32_t I32() { return Copy<std::int32_t>(); }
    double F64() { return Copy<double>(); }
    std::string_view Text()
    {
        std::uint32_t n = U32();
        return {Take(n), n};
    }
    bool AtEnd() const noexcept { return p_ == end_; }

private:
    const char* Take(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]]
            EndsEarly();
        const char* at = p_;
        p_ += n;
        return at;
    }
    [[noreturn, gnu::cold]] static void EndsEarly();
    template <class T> T Copy()
    {
        T v;
        std::memcpy(&v, Take(sizeof v), sizeof v);
        return v;
    }
    const char* p_;
    const char* end_;
};

// Inputs of one node: port names and their values.
// Layout: u32 ports; per port: text name, u32 count, the values.
using PackedPorts = std::string;

// Makes the proxies of packed port values in `evaluation`.
std::vector<Korvel::Runtime::Port> UnpackPorts(Korvel::Runtime::Evaluation& evaluation, std::string_view packed);

// Packs an outcome: u32 outputs; per output: text port, u32 count, values;
// u32 messages; per message: u8 error, u8 has port, text port, text text.
// Throws the host's out-of-memory error when the packed form outgrows
// `limit` bytes: lists may share items, so a result can be far larger than
// the evaluation that made it.
void PackOutcome(std::string& out, const Korvel::Runtime::Outcome& outcome, std::size_t limit);

} // namespace ordwyn::python
