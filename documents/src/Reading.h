#pragma once
// What both readers of documents share: the check of repeated keys in a
// large object, and what a tree of values is charged against a budget.
#include "Korvel/Documents/Document.h"
#include "Korvel/Rule/NodeLogic.h"
#include "Korvel/Runtime/Runtime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ordwyn::detail {

using Korvel::Runtime::ProcessSeed;

// A hash of document text that input cannot aim: std::hash of a string is a
// fixed function anyone can invert, so keys made to share one value would
// make every set of them quadratic. Seeded per process, eight bytes a step.
struct SeededHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        constexpr std::uint64_t k = 0x9e3779b97f4a7c15ull;
        std::uint64_t h = ProcessSeed() ^ (text.size() * k);
        const char* p = text.data();
        std::size_t left = text.size();
        for (; left >= 8; p += 8, left -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = Mix(h ^ w);
        }
        if (left) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, left);
            h = Mix(h ^ w ^ (std::uint64_t(left) << 59));
        }
        return static_cast<std::size_t>(Mix(h));
    }
    static std::uint64_t Mix(std::uint64_t x) noexcept
    {
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= x >> 32;
        return x;
    }
};

// A map from document text to its place, hashed as SeededHash does.
template <class T> using TextMap = std::unordered_map<std::string_view, T, SeededHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string_view, SeededHash, std::equal_to<>>;

using Members = Json::object_t::Container;

// The template a node of a document names, held while it is used (a
// plug-in's may be withdrawn meanwhile; the host's own are there for good).
struct HeldTemplate {
    const Korvel::Rule::NodeTemplate* host = nullptr;
    Korvel::Memory::SharedPtr<Korvel::Rule::NodeTemplate> declared;
    const Korvel::Rule::NodeTemplate* get() const noexcept { return host ? host : declared.get(); }
};
// Throws BadDocument ("WHERE: unknown node 'X'", with names it may have
// meant) when there is no such template, or no longer: a graph read while a
// plug-in was loaded names nodes that are gone once it is unloaded.
HeldTemplate TemplateOf(const std::string& node, const std::string& where);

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
        std::size_t operator()(std::size_t i) const { return SeededHash{}((*members)[i].first); }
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
