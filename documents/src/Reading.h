#pragma once
// What both readers of documents share: the check of repeated keys in a
// large object, and what a tree of values is charged against a budget.
#include "Korvel/Documents/Document.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace ordwyn::detail {

using Members = Json::object_t::Container;

// The keys of one large object, by their place in it: a scan of an ordered
// object for each key would make reading quadratic in its size.
class KeySet {
public:
    // Objects up to this many keys are checked by a scan.
    static constexpr std::size_t kScanned = 16;

    // The first `count` keys of `members`, which differ.
    KeySet(const Members& members, std::size_t count) : set_(2 * count, Hash{&members}, Equal{&members})
    {
        for (std::size_t i = 0; i < count; ++i) set_.insert(i);
    }
    // Adds the key at `i`; false when it is there already.
    bool Insert(std::size_t i) { return set_.insert(i).second; }

private:
    struct Hash {
        const Members* members;
        std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>{}((*members)[i].first); }
    };
    struct Equal {
        const Members* members;
        bool operator()(std::size_t a, std::size_t b) const { return (*members)[a].first == (*members)[b].first; }
    };
    std::unordered_set<std::size_t, Hash, Equal> set_;
};

// Charges a tree to a budget as it grows, by an estimate from above of the
// memory it takes; in steps, so that a small value costs no call. Both
// readers count alike, so a document over the limit is refused by either.
class TreeCharge {
public:
    explicit TreeCharge(Korvel::Runtime::Evaluation* budget) noexcept : budget_(budget) {}

    // A value in a container whose room may be twice its size.
    void Value() { Count(2 * sizeof(Json)); }
    // The box of a container.
    void Container() { Count(kBoxBytes); }
    void String(std::size_t size) { Count(kBoxBytes + HeapBytes(size)); }
    // An object's member with its key and its entry in a large object's key set.
    void Key(std::size_t size) { Count(2 * sizeof(Members::value_type) + 32 + HeapBytes(size)); }
    void Bytes(std::size_t bytes) { Count(bytes); }

    // Charges what is counted but not charged yet.
    void Flush()
    {
        if (budget_ && pending_) budget_->Charge(pending_);
        charged_ += pending_;
        pending_ = 0;
    }
    // Takes back all that was charged: for a reading given up.
    void RefundAll() noexcept
    {
        if (budget_) budget_->Refund(charged_);
        charged_ = pending_ = 0;
    }

private:
    static constexpr std::size_t kBoxBytes = 64;
    static std::size_t HeapBytes(std::size_t size) { return size > 15 ? size + 32 : 0; }
    void Count(std::size_t bytes)
    {
        pending_ += bytes;
        if (pending_ >= (std::size_t(1) << 16)) Flush();
    }
    Korvel::Runtime::Evaluation* budget_;
    std::size_t pending_ = 0;
    std::size_t charged_ = 0;
};

} // namespace ordwyn::detail
