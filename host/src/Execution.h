#pragma once
// One run of one node: its template, its connected inputs and what it
// reports. NodeExecutionHelper is the node's view of it.
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Runtime/Runtime.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Korvel::Runtime {

class Arena;

// Reads the values of a copy and tests each for a null pointer on the way,
// so that copy and test are one pass over memory. The test has no branch
// per value (x | -x has its top bit set exactly when x is not 0), so that
// the copy loop stays vectorized; `allSet` keeps the bit while no null
// pointer is met.
class TestingReader {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Rule::ObjectProxy*;
    using difference_type = std::ptrdiff_t;
    using pointer = Rule::ObjectProxy* const*;
    using reference = Rule::ObjectProxy*;

    TestingReader(Rule::ObjectProxy* const* at, std::uint64_t& allSet) noexcept : at_(at), allSet_(&allSet) {}
    Rule::ObjectProxy* operator*() const noexcept
    {
        Rule::ObjectProxy* value = *at_;
        const std::uint64_t x = reinterpret_cast<std::uintptr_t>(value);
        *allSet_ &= (x | (0 - x)) >> 63;
        return value;
    }
    Rule::ObjectProxy* operator[](difference_type d) const noexcept { return *(*this + d); }
    TestingReader& operator++() noexcept { ++at_; return *this; }
    TestingReader operator++(int) noexcept { TestingReader t = *this; ++at_; return t; }
    TestingReader& operator--() noexcept { --at_; return *this; }
    TestingReader operator--(int) noexcept { TestingReader t = *this; --at_; return t; }
    TestingReader& operator+=(difference_type d) noexcept { at_ += d; return *this; }
    TestingReader& operator-=(difference_type d) noexcept { at_ -= d; return *this; }
    friend TestingReader operator+(TestingReader r, difference_type d) noexcept { return r += d; }
    friend TestingReader operator+(difference_type d, TestingReader r) noexcept { return r += d; }
    friend TestingReader operator-(TestingReader r, difference_type d) noexcept { return r -= d; }
    friend difference_type operator-(const TestingReader& a, const TestingReader& b) noexcept { return a.at_ - b.at_; }
    friend bool operator==(const TestingReader& a, const TestingReader& b) noexcept { return a.at_ == b.at_; }
    friend auto operator<=>(const TestingReader& a, const TestingReader& b) noexcept { return a.at_ <=> b.at_; }

private:
    Rule::ObjectProxy* const* at_;
    std::uint64_t* allSet_;
};

// Appends the `n` values at `from` to `to`; false when one is a null pointer
// (all are copied even so).
template <class List> bool CopyTested(Rule::ObjectProxy* const* from, std::size_t n, List& to)
{
    std::uint64_t allSet = 1;
    to.insert(to.end(), TestingReader(from, allSet), TestingReader(from + n, allSet));
    return allSet != 0;
}

// Throws BadRequest naming the first null pointer among the values of
// `ports`, in document order; the ports `skip` marks are known to hold none.
void CheckNoNullPointers(const std::vector<Port>& ports, const unsigned char* skip = nullptr);

class Execution {
public:
    Execution(const Rule::NodeTemplate& nodeTemplate, const std::vector<Port>& inputs, Outcome& outcome, unsigned tag,
              Arena& arena);

    const Rule::NodeTemplate& Template() const noexcept { return template_; }
    const Port* Input(const UString& name) const noexcept;
    const std::vector<Port>& Inputs() const noexcept { return inputs_; }
    // Connected ports by name, bytewise; and in the template's order, added ports last.
    const std::vector<const Port*>& ByName() const noexcept { return byName_; }
    const std::vector<const Port*>& InOrder() const noexcept { return inOrder_; }
    Outcome& Result() noexcept { return outcome_; }
    unsigned Tag() const noexcept { return tag_; }
    Arena& GetArena() noexcept { return arena_; }

    // A null pointer among the inputs is the embedder's fault, refused with
    // BadRequest before any node sees it. The values of a port are tested
    // as they are handed to the node (the one copy the node interface makes
    // anyway), not in a pass of their own before it runs; what the node was
    // not handed is tested after it, by CheckRest. Whichever finds one, the
    // error names the first null pointer in document order.
    //
    // Copies `port`'s values into `to`, testing them on the way.
    void HandOver(const Port& port, Rule::ProxyList& to);
    // `port`'s values have all been tested (by the singular rule, one by one).
    void MarkTested(const Port& port) noexcept { tested_[static_cast<std::size_t>(&port - inputs_.data())] = 1; }
    // Tests the values not tested yet.
    void CheckRest() const;
    // Throws the error for a null pointer met among the values.
    [[noreturn, gnu::cold]] void NullPointerMet() const;

private:
    const Rule::NodeTemplate& template_;
    const std::vector<Port>& inputs_;
    std::vector<const Port*> byName_, inOrder_;
    std::vector<unsigned char> tested_; // per input port, in document order
    Outcome& outcome_;
    unsigned tag_;
    Arena& arena_;
};

} // namespace Korvel::Runtime
