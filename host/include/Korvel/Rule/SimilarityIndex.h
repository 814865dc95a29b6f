#pragma once
#include "Korvel/Export.h"
// An index that narrows searches for values similar by
// ObjectProxyUtility::IsSimilar, so that matching n values against m others
// takes expected O(n + m) tests instead of n * m.
//
// Find yields candidates, and the caller tests each with IsSimilar, in
// whatever argument order it needs; First does both and answers the first
// value that IsSimilar (IsEqual, in the Equal relation) finds alike. What
// Find guarantees:
//
//   - every added, not removed value that IsSimilar finds similar to the
//     probe (in either order) is among the candidates;
//   - candidates come in the order they were added, each once, so the first
//     one that passes the caller's test is the first similar value added;
//   - values similar to nothing (NaN, infinities, a non-null value of the
//     generic type, a list holding one of those) are never yielded.
//
// How it stays exact for a relation that is not transitive: strings are
// keyed by their ASCII-lower-cased text, booleans by value, all nulls by one
// key; numbers by buckets of 8e-9 below 2^23 in magnitude, a probe looking
// in every bucket that holds a value within 2.5e-9 of it, and by their exact
// value from 2^23 up (where neighbouring doubles lie more than 1e-9 apart),
// a probe also looking at its two neighbouring doubles; lists by their shape
// and their leaves, every number counting as "a number". So lists whose
// leaves are all numbers of one shape share a key: their candidates are all
// of them, in order, which costs no more than the scan it replaces.
//
// A bucket's numbers need not be similar to one another, nor to a probe that
// looks in it (0 and 3.5e-9 share one), so a long chain of numbers is also
// kept sorted by value, identical values as one group: the numbers similar
// to a probe are one run of groups there (the difference with the probe
// grows with the value, rounding included), found by two binary searches,
// and the first one added still there comes from a tree of the groups'
// first ids. Find then yields only numbers similar to the probe, and First
// answers in logarithmic time, however the numbers crowd a bucket; a chain
// is sorted once it holds more than a few numbers, and again once as many
// more have come after (values added once and then probed, as the nodes
// do, are sorted once). First sorts a chain only once a probe has met more
// than a few numbers there that are not similar to it, so a chain whose
// first numbers answer its probes (repeats of one value) is never sorted.
//
// In the Equal relation the index narrows searches for values that
// ObjectProxy::IsEqual finds equal instead, with the same guarantees: every
// equal value is among the candidates, in order of adding. Keys there are
// exact: integers and doubles apart (an integer never equals a double),
// doubles by value with -0.0 keyed as 0.0 (they are equal) and NaN never
// stored nor found (it equals nothing), strings by their exact text,
// booleans by value, nulls by their type, a non-null value of the generic
// type by its identity, lists by their shape and their leaves' keys (the
// list's own type plays no part, as in IsEqual). A null pointer equals
// nothing. Values with one key are equal but for a hash collision, so the
// caller's IsEqual test almost always passes.
//
// Working memory comes from the host's allocator. Not thread-safe; one index
// serves one call.
#include "Korvel/Memory.h"
#include "Korvel/Rule/ObjectProxy.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

namespace Korvel::Runtime {
struct Budget;
}

namespace Korvel::Rule {

class KORVEL_API SimilarityIndex {
public:
    using Id = std::uint32_t;
    enum class Relation : std::uint8_t { Similar, Equal };

    // `expected`: how many values will be added (room is made for them).
    explicit SimilarityIndex(std::size_t expected = 0, Relation relation = Relation::Similar);
    ~SimilarityIndex();
    SimilarityIndex(const SimilarityIndex&) = delete;
    SimilarityIndex& operator=(const SimilarityIndex&) = delete;

    // Adds `value` (a null pointer counts as a null when similar, as equal
    // to nothing when equal); its id is the number of
    // values added before it. Invalidates every Candidates of this index.
    Id Add(const ObjectProxy* value);
    // The value added as `id` is no longer yielded. Open Candidates stay usable.
    void Remove(Id id) noexcept;
    // How many values were added (removed ones included).
    std::size_t Size() const noexcept { return next_.size(); }

    // The candidates for one probe, in order of adding.
    class KORVEL_API Candidates {
    public:
        // The next candidate; false when there is none left.
        bool Next(Id& id) noexcept;

    private:
        friend class SimilarityIndex;
        static constexpr int kMaxChains = 6;
        struct Chain {
            std::uint32_t slot;
            Id previous; // the last live entry yielded from this chain
            Id current;  // the next entry to look at
        };
        SimilarityIndex* index_ = nullptr;
        Chain chains_[kMaxChains];
        int count_ = 0;
        int last_ = -1; // the chain that yielded last: it moves on at the next call, so a
                        // caller that stops at its first candidate never reads further
        // Ids found through sorted chains, in order of adding; the next one
        // to look at, and whether it yielded last.
        std::vector<Id, Memory::SMAlloc<Id>> listed_;
        std::size_t listedAt_ = 0;
        bool listedLast_ = false;
    };
    // The candidates that may be similar (or equal) to `probe`.
    Candidates Find(const ObjectProxy* probe) { return Find(probe, false, true); }
    // The first value added, not removed, that IsSimilar (in the Equal
    // relation, IsEqual) finds alike to `probe`: true with its id in `id`,
    // false for none. A short string is told alike by the copy of its text
    // the index keeps beside its key, without a read of either value's
    // proxy beyond the probe's.
    bool First(const ObjectProxy* probe, Id& id);
    // A hint that Find(probe) comes soon, so that a caller walking a long
    // list can name an item some places ahead and have its lookups overlap
    // instead of waiting on memory one after another. The hints of the
    // items named before it move on in stages: the probe's slot of the
    // table starts loading now, the entry of its first candidate a few
    // calls later, and that candidate's value a few calls after that, so
    // that when Find and the caller's test come, all three are at hand. The
    // probe's key is kept for its Find, which need not work it out again:
    // a probe must not change between the two. Changes nothing that Find
    // yields; lists are not looked at. Once First has been called, values
    // that First tells alike by their text are not brought in.
    void Prefetch(const ObjectProxy* probe) const noexcept;
    // How many items ahead of its Find a caller names in Prefetch.
    static constexpr std::size_t kLookAhead = 16;
    // The value added as `id`.
    const ObjectProxy* Value(Id id) const noexcept { return values_[id]; }

private:
    static constexpr Id kNone = 0xFFFFFFFFu; // no id: the end of a chain
    static constexpr Id kMaxValues = 0xFFFFFFFEu;
    struct Slot {
        std::uint64_t key; // 0: the slot holds no key (a key of 0 is stored as 1)
        Id head;           // kNone: the key's chain is empty
        Id tail;
        // While the head is the value the chain began with and that value is
        // a string of at most 15 bytes: its text (ASCII case folded in the
        // Similar relation), zero-padded, with its size + 1 in the last
        // byte. Zeros otherwise.
        std::uint64_t text[2];
    };
    static_assert(sizeof(Slot) == 32, "two slots a cache line");
    // A table of `size` (a power of two) zeroed slots. A large one is mapped
    // on its own, on huge pages where the system offers them: its probes land
    // anywhere in it, and with small pages nearly every one would miss the
    // address cache as well as the data cache.
    struct Table {
        Slot* slots = nullptr;
        std::size_t size = 0;
        int shift = 64; // 64 - log2(size): a home is a product's top bits
        Runtime::Budget* budget = nullptr; // charged for a mapped table
        bool mapped = false;
    };
    template <class T> using Vector = std::vector<T, Memory::SMAlloc<T>>;

    static Table NewTable(std::size_t size);
    static void FreeTable(Table& table) noexcept;
    // Keys are seeded per process (see the source), and so are homes: input
    // chosen to crowd one slot or one key meets a table laid out otherwise.
    std::size_t Home(std::uint64_t key) const noexcept
    {
        return static_cast<std::size_t>(((key ^ seed_) * 0x9e3779b97f4a7c15ull) >> slots_.shift);
    }
    std::uint32_t Lookup(std::uint64_t key) const noexcept; // the slot of `key`, or an unused one
    // `first`: only the first similar value is wanted, so a sorted chain
    // gives its first similar id alone. `sort`: a long chain of numbers is
    // sorted now (else only one sorted already is used, and the rest walked).
    Candidates Find(const ObjectProxy* probe, bool first, bool sort);

    // A chain of numbers kept sorted (see the top). Its slot's text[0] holds
    // the chain's place in sorted_ + 1 in its high half, and while it has
    // none, in its low half how many numbers the chain took (text[1] stays
    // 0, so the slot keeps no string's text).
    struct Sorted {
        Vector<double> values;         // per group, ascending; -0 as 0
        Vector<std::uint32_t> start;   // per group and one past the last: where its ids begin in `ids`
        Vector<Id> ids;                // group by group, each group's in order of adding
        Vector<std::uint32_t> firstLive; // per group: the place in `ids` of its first id not removed
        Vector<Id> tree;               // the least first live id of the groups below; leaves from `leaves` on
        std::size_t leaves = 0;
        Vector<Id> later;              // the chain's numbers added since it was sorted, in order
    };
    static constexpr std::uint32_t kSortFrom = 32; // a chain sorted past this many numbers
    Vector<Sorted> sorted_;
    Vector<std::uint32_t> sortedOf_, groupOf_; // per id (up to the last sorted): its chain's place in sorted_ and group, or kNone
    // Sorts the chain of `slot` (again): false when it holds anything but
    // finite numbers (only a collision of keys puts one there).
    bool Sort(Slot& slot);
    void Refresh(Sorted& sorted, std::uint32_t group) noexcept; // after a removal in `group`
    // The place in sorted_ of `slot`'s chain, sorted first (with `sort`)
    // when it has grown enough; -1 when the chain is walked instead.
    long SortedChain(Slot& slot, bool sort);
    // `value`'s text in the form of Slot::text; false for anything but a
    // non-null string of at most 15 bytes.
    bool ShortText(const ObjectProxy* value, std::uint64_t (&text)[2]) const noexcept;
    void Grow();

    Relation relation_;
    std::uint64_t seed_;
    Table slots_;
    std::size_t usedSlots_ = 0;
    std::size_t removed_ = 0; // while 0, no chain holds a removed id
    Vector<Id> next_;            // per id: the next id of its chain
    Vector<std::uint8_t> alive_; // per id: yielded while set
    Vector<const ObjectProxy*> walk_; // the list walk's stack, kept between calls
    Vector<const ObjectProxy*> values_; // per id: the value added

    // The probes named by Prefetch, the latest last, with what Find needs
    // of each: whether it has one key (and which), is found by nothing, or
    // has to be worked out by Find itself (lists; numbers, which may look
    // in neighbouring buckets).
    enum class Ahead : std::uint8_t { Unknown, Key, Nothing };
    struct Named {
        const ObjectProxy* probe = nullptr;
        std::uint64_t key = 0;
        Ahead ahead = Ahead::Unknown;
        std::uint64_t text[2] = {0, 0}; // a short string's text, as Slot::text holds it
    };
    // A short string that First tells by its slot: no value is brought in for it.
    bool ByText(const Named& n) const noexcept { return servesFirst_ && n.text[1] != 0; }
    static constexpr std::size_t kRing = 32; // more than kLookAhead + 1
    mutable Named named_[kRing];
    bool servesFirst_ = false; // First was called: Prefetch skips values First won't read
    mutable std::size_t namedCount_ = 0;
    // What Prefetch worked out for `probe` (its key, or that it has none),
    // or null when it did not.
    const Named* Recall(const ObjectProxy* probe) const noexcept;
    // The slot of `key` if it holds a chain, else null: read without a wait
    // when its line was asked for a few calls before.
    const Slot* Filled(std::uint64_t key) const noexcept;
};

} // namespace Korvel::Rule

#pragma GCC visibility pop
