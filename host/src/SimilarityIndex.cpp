// The similarity index: keys that every pair of similar values shares (or,
// for numbers, reaches by a few probes), chains of ids in order of adding.
#include "Korvel/Rule/SimilarityIndex.h"
#include "Korvel/Runtime/Runtime.h"

#include "Ascii.h"
#include "Context.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace Korvel::Rule {

namespace {

using Kind = ObjectProxy::Kind;

std::uint64_t Mix(std::uint64_t h) noexcept
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

std::uint64_t Combine(std::uint64_t h, std::uint64_t token) noexcept { return Mix(h ^ (token + 0x9e3779b97f4a7c15ull)); }


// A slot's key 0 marks it unused, so a key of 0 goes in as 1: a key shared by
// two values never parts them, it only makes more candidates.
std::uint64_t NonZero(std::uint64_t key) noexcept { return key ? key : 1; }

// What a key is made from; distinct tags keep the kinds' keys apart.
enum Tag : std::uint64_t { kNull = 1, kFalse, kTrue, kString, kBucket, kExact, kList, kNumber, kInteger, kDouble, kObject };

// A text of at most 15 bytes as two words: its bytes (ASCII case folded
// unless `exact`), zero-padded, and its size + 1 in the last byte. False
// for a longer text.
bool ShortWords(const std::string& text, bool exact, std::uint64_t (&words)[2]) noexcept
{
    const std::size_t size = text.size();
    if (size > 15) return false;
    const char* p = text.data();
    std::uint64_t low = 0, high = 0;
    if (size >= 8) {
        low = Ascii::Load(p);
        if (size > 8) high = Ascii::Tail(p + 8, size - 8, size);
    } else if (size) {
        low = Ascii::Tail(p, size, size);
    }
    if (!exact) {
        low = Ascii::LowerWord(low);
        high = Ascii::LowerWord(high);
    }
    words[0] = low;
    words[1] = high | std::uint64_t{size + 1} << 56;
    return true;
}

// String keys: a word costs one multiply on the chain, and one mix at the
// end spreads the bits (strings are the longest keys, worked out once per
// item). The chain starts from the process's seed.
constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ull;
std::uint64_t Chained(std::uint64_t h, std::uint64_t word) noexcept
{
    h = (h ^ word) * kOdd;
    return h ^ (h >> 29);
}

// The key of a short text from its two words (ShortWords).
std::uint64_t ShortKey(const std::uint64_t (&words)[2]) noexcept
{
    return Mix(Chained(Chained((std::uint64_t{kString} << 56) ^ Runtime::ProcessSeed(), words[0]), words[1]));
}

// The key of strings equal ignoring ASCII case (or, with `Exact`, equal).
template <bool Exact = false> std::uint64_t StringKey(const std::string& text) noexcept
{
    std::uint64_t words[2];
    if (ShortWords(text, Exact, words)) return ShortKey(words);
    std::uint64_t h = ((std::uint64_t{kString} << 56) ^ text.size()) + Runtime::ProcessSeed();
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint64_t w = Ascii::Load(p);
        h = Chained(h, Exact ? w : Ascii::LowerWord(w));
    }
    if (left) {
        const std::uint64_t w = Ascii::Tail(p, left, text.size());
        h = Chained(h, Exact ? w : Ascii::LowerWord(w));
    }
    return Mix(h);
}

// ---- numbers ----

// From 2^23 up in magnitude, neighbouring doubles lie 2^-29 > 1e-9 apart,
// so a number there is similar only to itself and, at 2^23 exactly, to the
// double just below. Below it numbers go into buckets.
constexpr double kExactFrom = 8388608.0;
// Buckets of 8e-9, centred on the integers; the bucket number is a
// monotonic function of the value (each step rounds monotonically), which
// is all the probe relies on.
constexpr double kBucketShift = 4e-9;
constexpr double kBucketScale = 1.25e8;
// A probe looks at every bucket within this distance: more than 1e-9 plus
// the rounding of x - kReach (at most 2^-30 below 2^23 + 1).
constexpr double kReach = 2.5e-9;

// Called only for |x| < 2^23 + 1, where the scaled value stays far inside
// the range of int64: the floor is the truncation, less one below it.
std::int64_t BucketOf(double x) noexcept
{
    const double scaled = (x + kBucketShift) * kBucketScale;
    const auto truncated = static_cast<std::int64_t>(scaled);
    return scaled < static_cast<double>(truncated) ? truncated - 1 : truncated;
}

// The one key a finite number is stored under.
std::uint64_t NumberHome(double x) noexcept
{
    if (std::fabs(x) < kExactFrom) return Combine(kBucket, static_cast<std::uint64_t>(BucketOf(x)));
    return Combine(kExact, std::bit_cast<std::uint64_t>(x));
}

bool IsNumber(Kind k) noexcept { return k == Kind::Integer || k == Kind::Double; }

double NumberOf(const ObjectProxy& p) noexcept
{
    // Read through the host's reader: Integer and Double only.
    return p.ReadNumber();
}

// The key of a non-list leaf; false for a leaf similar to nothing.
bool LeafKey(const ObjectProxy& p, std::uint64_t& key) noexcept
{
    switch (p.GetKind()) {
    case Kind::Boolean: key = p.ReadBoolean() ? kTrue : kFalse; return true;
    case Kind::String: key = StringKey(static_cast<const StringObjectProxy&>(p).GetText()); return true;
    default: return false; // a non-null value of the generic type
    }
}

// The key of a non-list value under equality; false for one equal to
// nothing (NaN).
// The tags are mixed first: Combine of two small tags with nearby values
// could meet (9 with 1 and 10 with 0 do).
bool EqualLeafKey(const ObjectProxy& p, std::uint64_t& key) noexcept
{
    if (p.isNull) {
        // Identifiers are interned: one name, one address.
        key = Combine(Mix(kNull), reinterpret_cast<std::uintptr_t>(&p.GetIdentifier().GetName()));
        return true;
    }
    switch (p.GetKind()) {
    case Kind::Integer: key = Combine(Mix(kInteger), static_cast<std::uint32_t>(p.ReadInteger())); return true;
    case Kind::Double: {
        double x = p.ReadNumber();
        if (std::isnan(x)) return false;
        if (x == 0.0) x = 0.0; // -0.0 == 0.0
        key = Combine(Mix(kDouble), std::bit_cast<std::uint64_t>(x));
        return true;
    }
    case Kind::Boolean: key = p.ReadBoolean() ? kTrue : kFalse; return true;
    case Kind::String: key = StringKey<true>(static_cast<const StringObjectProxy&>(p).GetText()); return true;
    default: key = Combine(Mix(kObject), reinterpret_cast<std::uintptr_t>(&p)); return true; // equal only to itself
    }
}

} // namespace

// From this size on, a table is mapped on its own (a multiple of the usual
// huge page, as every larger table is).
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

SimilarityIndex::Table SimilarityIndex::NewTable(std::size_t size)
{
    Table table;
    const std::size_t bytes = size * sizeof(Slot);
    if (bytes < kMappedFrom) {
        table.slots = static_cast<Slot*>(Memory::CppMemory::Allocate(bytes));
        std::memset(static_cast<void*>(table.slots), 0, bytes);
    } else {
        Runtime::Budget* budget = Runtime::CurrentContext().budget;
        if (budget) Runtime::ChargeBudget(*budget, bytes);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            if (budget) Runtime::RefundBudget(*budget, bytes);
            throw Memory::OutOfMemory("out of memory: the system refused " + std::to_string(bytes >> 20) + " MiB");
        }
        // A hint only: where huge pages are off, the table works as well on
        // small ones. Fresh mappings read as zeros, touched or not.
        madvise(p, bytes, MADV_HUGEPAGE);
        table.slots = static_cast<Slot*>(p);
        table.budget = budget;
        table.mapped = true;
    }
    table.size = size;
    table.shift = 64 - std::countr_zero(size);
    return table;
}

void SimilarityIndex::FreeTable(Table& table) noexcept
{
    if (!table.slots) return;
    const std::size_t bytes = table.size * sizeof(Slot);
    if (table.mapped) {
        munmap(table.slots, bytes);
        if (table.budget) Runtime::RefundBudget(*table.budget, bytes);
    } else {
        Memory::CppMemory::Deallocate(table.slots, bytes);
    }
    table = Table{};
}

SimilarityIndex::SimilarityIndex(std::size_t expected, Relation relation)
    : relation_(relation), seed_(Mix(Runtime::ProcessSeed()))
{
    next_.reserve(expected);
    alive_.reserve(expected);
    values_.reserve(expected);
    std::size_t size = 16;
    while (size < expected) size *= 2;
    slots_ = NewTable(size);
}

SimilarityIndex::~SimilarityIndex() { FreeTable(slots_); }

std::uint32_t SimilarityIndex::Lookup(std::uint64_t key) const noexcept
{
    const std::size_t mask = slots_.size - 1;
    // Keys are mixed already (but for a few small constants, which land apart).
    for (std::size_t i = Home(key);; i = (i + 1) & mask)
        if (slots_.slots[i].key == 0 || slots_.slots[i].key == key) return static_cast<std::uint32_t>(i);
}

void SimilarityIndex::Grow()
{
    Table old = NewTable(slots_.size * 2);
    std::swap(old, slots_);
    for (std::size_t i = 0; i < old.size; ++i)
        if (old.slots[i].key != 0) slots_.slots[Lookup(old.slots[i].key)] = old.slots[i];
    FreeTable(old);
}

namespace {

// The key a value is stored under: false when it is similar to nothing.
// Lists are walked with an explicit stack (`stack`, reused), as the host's
// comparison walks them.
template <bool Equal, class Stack> bool HomeKey(const ObjectProxy* value, Stack& stack, std::uint64_t& key)
{
    if (Equal) {
        if (!value) return false;
        if (value->isNull || value->GetKind() != Kind::List) return EqualLeafKey(*value, key);
    } else if (!value || value->isNull) {
        key = kNull;
        return true;
    }
    const Kind kind = value->GetKind();
    if (!Equal && IsNumber(kind)) {
        const double x = NumberOf(*value);
        if (!std::isfinite(x)) return false;
        key = NumberHome(x);
        return true;
    }
    if (kind != Kind::List) return LeafKey(*value, key);

    std::uint64_t h = kList;
    stack.clear();
    stack.push_back(value);
    while (!stack.empty()) {
        const ObjectProxy* p = stack.back();
        stack.pop_back();
        Runtime::Step(); // lists may share sub-lists: the walk may be far longer than its input
        std::uint64_t token;
        if (Equal && (p->isNull || p->GetKind() != Kind::List)) {
            if (!EqualLeafKey(*p, token)) return false;
        } else if (p->isNull) {
            token = kNull;
        } else if (p->GetKind() == Kind::List) {
            const ProxyList& items = static_cast<const CompositeObjectProxy*>(p)->Items();
            h = Combine(h, kList);
            token = items.size();
            // Pushed in reverse, so the walk meets the items in order.
            for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
        } else if (IsNumber(p->GetKind())) {
            if (!std::isfinite(NumberOf(*p))) return false;
            token = kNumber;
        } else if (!LeafKey(*p, token)) {
            return false;
        }
        h = Combine(h, token);
    }
    key = h;
    return true;
}

// The keys under which values within the tolerance of the finite `x` are
// stored, each given to `put` (a key may come twice).
template <class Put> void NumberKeys(double x, Put&& put)
{
    if (std::fabs(x) < kExactFrom) {
        // Below 2^23 in magnitude, buckets 8e-9 wide hold everything
        // within kReach in at most two of them.
        const std::int64_t last = BucketOf(x + kReach);
        for (std::int64_t b = BucketOf(x - kReach); b <= last; ++b)
            put(Combine(kBucket, static_cast<std::uint64_t>(b)));
        // The only double at or past 2^23 within reach: 2^23 itself, from
        // the double just below it.
        if (std::fabs(x) > kExactFrom - 1) {
            const double outward = std::nextafter(x, std::copysign(std::numeric_limits<double>::infinity(), x));
            if (std::fabs(outward) >= kExactFrom) put(NumberHome(outward));
        }
    } else {
        // Up there only the neighbouring doubles can be within 1e-9.
        put(NumberHome(x));
        for (double toward : {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}) {
            const double neighbour = std::nextafter(x, toward);
            if (std::isfinite(neighbour)) put(NumberHome(neighbour));
        }
    }
}

} // namespace

SimilarityIndex::Id SimilarityIndex::Add(const ObjectProxy* value)
{
    if (next_.size() >= kMaxValues) throw Memory::OutOfMemory("out of memory: a similarity index holds at most 2^32 - 1 values");
    const Id id = static_cast<Id>(next_.size());
    // A value just found as a probe has its key at hand: Prefetch's key is
    // its home key (a number with more than one key to look in is left
    // Unknown there).
    std::uint64_t key;
    const Named* named = Recall(value);
    const bool stored = named ? named->ahead == Ahead::Key
                        : relation_ == Relation::Equal ? HomeKey<true>(value, walk_, key)
                                                       : HomeKey<false>(value, walk_, key);
    if (named) key = named->key;
    next_.push_back(kNone);
    alive_.push_back(stored ? 1 : 0);
    values_.push_back(value);
    if (!stored) return id;
    key = NonZero(key);
    // At most 70% of the slots hold a key: probes stay short.
    if (10 * (usedSlots_ + 1) > 7 * slots_.size) Grow();
    Slot& slot = slots_.slots[Lookup(key)];
    if (slot.key == 0) {
        slot = Slot{key, kNone, kNone, {0, 0}};
        ++usedSlots_;
    }
    // A number's slot keeps no text: its text[0] counts the chain's numbers
    // or names its sorted form.
    const bool number = relation_ == Relation::Similar && value && !value->isNull && IsNumber(value->GetKind());
    if (slot.head == kNone) {
        slot.head = id;
        if (number) {
        } else if (named && named->text[1] != 0) {
            slot.text[0] = named->text[0];
            slot.text[1] = named->text[1];
        } else if (!ShortText(value, slot.text)) {
            slot.text[0] = slot.text[1] = 0;
        }
    } else {
        next_[slot.tail] = id;
    }
    slot.tail = id;
    if (number && slot.text[1] == 0) {
        if (const auto place = static_cast<std::uint32_t>(slot.text[0] >> 32)) sorted_[place - 1].later.push_back(id);
        else if (static_cast<std::uint32_t>(slot.text[0]) != 0xFFFFFFFFu) ++slot.text[0];
    }
    return id;
}

bool SimilarityIndex::Sort(Slot& slot)
{
    // The chain's numbers in order of adding, each with its group: identical
    // values (found through a table of their bits) make one group. Only the
    // groups' values are sorted, and the ids then placed group by group in
    // the order they came, so a chain of few distinct values sorts in
    // linear time.
    Vector<Id> ids;
    Vector<std::uint32_t> groupOfId;
    Vector<double> values;
    Vector<std::uint32_t> count;
    std::size_t size = 16;
    for (Id id = slot.head; id != kNone; id = next_[id]) size += 2;
    size = std::bit_ceil(size);
    Vector<std::uint32_t> table(size, kNone); // a group per slot of the table
    const int shift = 64 - std::countr_zero(size);
    for (Id id = slot.head; id != kNone; id = next_[id]) {
        Runtime::Step();
        if (!alive_[id]) continue;
        const ObjectProxy* value = values_[id];
        if (!value || value->isNull || !IsNumber(value->GetKind())) return false;
        double x = NumberOf(*value);
        if (!std::isfinite(x)) return false;
        if (x == 0.0) x = 0.0; // -0.0 is similar to what 0.0 is
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
        std::size_t at = static_cast<std::size_t>(((Mix(bits) ^ seed_) * 0x9e3779b97f4a7c15ull) >> shift);
        while (table[at] != kNone && values[table[at]] != x) at = (at + 1) & (size - 1);
        if (table[at] == kNone) {
            table[at] = static_cast<std::uint32_t>(values.size());
            values.push_back(x);
            count.push_back(0);
        }
        ++count[table[at]];
        ids.push_back(id);
        groupOfId.push_back(table[at]);
    }
    const std::size_t groups = values.size();
    Vector<std::uint32_t> order(groups);
    for (std::size_t g = 0; g < groups; ++g) order[g] = static_cast<std::uint32_t>(g);
    Runtime::Step(groups);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
    Vector<std::uint32_t> rank(groups);
    for (std::size_t r = 0; r < groups; ++r) rank[order[r]] = static_cast<std::uint32_t>(r);

    // Whatever may fail for memory comes before the sorted form is touched.
    if (sortedOf_.size() < next_.size()) {
        sortedOf_.resize(next_.size(), kNone);
        groupOf_.resize(next_.size(), kNone);
    }
    auto place = static_cast<std::uint32_t>(slot.text[0] >> 32);
    if (place == 0) {
        sorted_.emplace_back();
        place = static_cast<std::uint32_t>(sorted_.size());
    }
    slot.text[0] = 0; // walked, should anything below fail, until it is whole again
    Sorted& sorted = sorted_[place - 1];
    sorted.values.resize(groups);
    sorted.start.assign(groups + 1, 0);
    for (std::size_t r = 0; r < groups; ++r) {
        sorted.values[r] = values[order[r]];
        sorted.start[r + 1] = sorted.start[r] + count[order[r]];
    }
    sorted.firstLive.assign(sorted.start.begin(), sorted.start.end() - 1);
    sorted.ids.resize(ids.size());
    sorted.later.clear();
    const std::size_t leaves = std::bit_ceil(std::max<std::size_t>(groups, 1));
    Vector<Id> tree(2 * leaves, kNone);
    Vector<std::uint32_t>& next = count; // reused: the next place of each group's ids
    for (std::size_t r = 0; r < groups; ++r) next[r] = sorted.start[r];
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint32_t r = rank[groupOfId[i]];
        sorted.ids[next[r]++] = ids[i];
        sortedOf_[ids[i]] = place - 1;
        groupOf_[ids[i]] = r;
    }
    for (std::size_t g = 0; g < groups; ++g) tree[leaves + g] = sorted.ids[sorted.start[g]];
    for (std::size_t i = leaves - 1; i >= 1; --i) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
    sorted.tree.swap(tree);
    sorted.leaves = leaves;
    slot.text[0] = std::uint64_t{place} << 32;
    return true;
}

long SimilarityIndex::SortedChain(Slot& slot, bool sort)
{
    if (slot.text[1] != 0) return -1; // a string's chain
    const auto place = static_cast<std::uint32_t>(slot.text[0] >> 32);
    if (place == 0 ? static_cast<std::uint32_t>(slot.text[0]) <= kSortFrom : sorted_[place - 1].later.size() <= kSortFrom)
        return static_cast<long>(place) - 1;
    if (!sort) return -1;
    if (!Sort(slot)) {
        slot.text[0] = 0; // walked from here on (counted again)
        return -1;
    }
    return static_cast<long>(slot.text[0] >> 32) - 1;
}

void SimilarityIndex::Refresh(Sorted& sorted, std::uint32_t group) noexcept
{
    std::uint32_t& at = sorted.firstLive[group];
    const std::uint32_t end = sorted.start[group + 1];
    while (at < end && !alive_[sorted.ids[at]]) ++at;
    const Id first = at < end ? sorted.ids[at] : kNone;
    std::size_t i = sorted.leaves + group;
    sorted.tree[i] = first;
    for (i /= 2; i >= 1; i /= 2) {
        const Id least = std::min(sorted.tree[2 * i], sorted.tree[2 * i + 1]);
        if (sorted.tree[i] == least) break;
        sorted.tree[i] = least;
    }
}

bool SimilarityIndex::ShortText(const ObjectProxy* value, std::uint64_t (&text)[2]) const noexcept
{
    if (!value || value->isNull || value->GetKind() != Kind::String) return false;
    return ShortWords(static_cast<const StringObjectProxy*>(value)->GetText(), relation_ == Relation::Equal, text);
}

void SimilarityIndex::Remove(Id id) noexcept
{
    if (id < alive_.size() && alive_[id]) {
        alive_[id] = 0;
        ++removed_;
        if (id < sortedOf_.size() && sortedOf_[id] != kNone) {
            Sorted& sorted = sorted_[sortedOf_[id]];
            const std::uint32_t group = groupOf_[id];
            if (group < sorted.values.size() && sorted.firstLive[group] < sorted.start[group + 1] &&
                sorted.ids[sorted.firstLive[group]] == id)
                Refresh(sorted, group);
        }
    }
}

namespace {

// Whether a number at `difference` = v - x (as the double subtraction gives
// it) from the probe x is similar to it: IsSimilar's test, |v - x| <= 1e-9.
// Rounding keeps v - x non-decreasing in v, so over ascending values the
// similar ones are one run: those past the first test and before the second.
bool Below(double v, double x) noexcept { return v - x < -1e-9; }
bool NotAbove(double v, double x) noexcept { return v - x <= 1e-9; }

} // namespace

SimilarityIndex::Candidates SimilarityIndex::Find(const ObjectProxy* probe, bool first, bool sort)
{
    Candidates c;
    c.index_ = this;
    std::uint64_t keys[Candidates::kMaxChains];
    int count = 0;
    auto probeKey = [&](std::uint64_t key) {
        key = NonZero(key);
        for (int i = 0; i < count; ++i)
            if (keys[i] == key) return;
        if (count < Candidates::kMaxChains) keys[count++] = key;
    };

    const Named* named = Recall(probe);
    if (named && named->ahead == Ahead::Nothing) return c;
    if (named) {
        probeKey(named->key);
    } else if (relation_ == Relation::Equal) {
        std::uint64_t key;
        if (!HomeKey<true>(probe, walk_, key)) return c;
        probeKey(key);
    } else if (probe && !probe->isNull && IsNumber(probe->GetKind())) {
        const double x = NumberOf(*probe);
        if (!std::isfinite(x)) return c;
        NumberKeys(x, probeKey);
    } else {
        std::uint64_t key;
        if (!HomeKey<false>(probe, walk_, key)) return c;
        probeKey(key);
    }

    const bool number = relation_ == Relation::Similar && probe && !probe->isNull && IsNumber(probe->GetKind());
    bool inOrder = true;
    int sortedChains = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t s = Lookup(keys[i]);
        Slot& slot = slots_.slots[s];
        if (slot.key == 0 || slot.head == kNone) continue;
        const long place = number ? SortedChain(slot, sort) : -1;
        if (place < 0) {
            c.chains_[c.count_++] = Candidates::Chain{s, kNone, slot.head};
            continue;
        }
        // The run of groups similar to the probe: all of its live ids, or
        // for First the least of them; then the numbers added since the sort.
        const Sorted& sorted = sorted_[static_cast<std::size_t>(place)];
        const double x = NumberOf(*probe);
        const auto begin = sorted.values.begin();
        const auto lo = std::partition_point(begin, sorted.values.end(), [&](double v) { return Below(v, x); });
        const auto hi = std::partition_point(lo, sorted.values.end(), [&](double v) { return NotAbove(v, x); });
        const auto from = static_cast<std::size_t>(lo - begin), to = static_cast<std::size_t>(hi - begin);
        if (++sortedChains > 1) inOrder = false;
        if (first) {
            Id least = kNone;
            for (std::size_t l = from + sorted.leaves, r = to + sorted.leaves; l < r; l /= 2, r /= 2) {
                if (l & 1) least = std::min(least, sorted.tree[l++]);
                if (r & 1) least = std::min(least, sorted.tree[--r]);
            }
            if (least != kNone) c.listed_.push_back(least);
        } else {
            if (to - from > 1) inOrder = false;
            for (std::size_t g = from; g < to; ++g)
                for (std::uint32_t at = sorted.firstLive[g]; at < sorted.start[g + 1]; ++at)
                    if (alive_[sorted.ids[at]]) c.listed_.push_back(sorted.ids[at]);
        }
        for (const Id id : sorted.later)
            if (alive_[id]) c.listed_.push_back(id);
    }
    if (!inOrder) std::sort(c.listed_.begin(), c.listed_.end());
    return c;
}

bool SimilarityIndex::First(const ObjectProxy* probe, Id& id)
{
    servesFirst_ = true;
    // A probe named ahead with one key: its slot alone often answers. Strings
    // with one key share their folded text but for a collision of keys,
    // which the text rules out; and the chain's head is the first of them
    // added.
    auto headIs = [&](const Slot& slot, const std::uint64_t (&text)[2]) {
        return slot.text[1] != 0 && text[0] == slot.text[0] && text[1] == slot.text[1] &&
               (removed_ == 0 || alive_[slot.head]);
    };
    if (const Named* named = Recall(probe); named && named->ahead == Ahead::Key) {
        const Slot& slot = slots_.slots[Lookup(named->key)];
        if (slot.key == 0 || slot.head == kNone) return false;
        if (headIs(slot, named->text)) {
            id = slot.head;
            return true;
        }
        // The probe has this one key, so the chain's first value still there
        // is the first candidate: when alike, it answers (repeats mostly do).
        if (removed_ == 0 || alive_[slot.head]) {
            const ObjectProxy* head = values_[slot.head];
            if (relation_ == Relation::Equal ? head->IsEqual(probe) : ObjectProxyUtility::IsSimilar(head, probe)) {
                id = slot.head;
                return true;
            }
        }
    }
    Candidates c = Find(probe, true, false);
    std::uint64_t text[2];
    if (c.count_ == 1 && ShortText(probe, text) && headIs(slots_.slots[c.chains_[0].slot], text)) {
        id = slots_.slots[c.chains_[0].slot].head;
        return true;
    }
    const bool equal = relation_ == Relation::Equal;
    // A number's long chain is sorted once the walk has met more than a few
    // numbers there that are not similar (then the walk starts again).
    const bool number = !equal && probe && !probe->isNull && IsNumber(probe->GetKind());
    std::uint32_t missed = 0;
    while (c.Next(id)) {
        const ObjectProxy* value = Value(id);
        if (equal ? value->IsEqual(probe) : ObjectProxyUtility::IsSimilar(value, probe)) return true;
        if (number && ++missed == kSortFrom) c = Find(probe, true, true);
    }
    return false;
}

const SimilarityIndex::Named* SimilarityIndex::Recall(const ObjectProxy* probe) const noexcept
{
    // A caller names the probe kLookAhead items ahead, just before or just
    // after its Find of the item in hand.
    for (std::size_t back : {kLookAhead + 1, kLookAhead}) {
        if (namedCount_ < back) continue;
        const Named& n = named_[(namedCount_ - back) % kRing];
        if (n.probe == probe && n.ahead != Ahead::Unknown) return &n;
    }
    return nullptr;
}

const SimilarityIndex::Slot* SimilarityIndex::Filled(std::uint64_t key) const noexcept
{
    const Slot& slot = slots_.slots[Lookup(key)];
    return slot.key != 0 && slot.head != kNone ? &slot : nullptr;
}

void SimilarityIndex::Prefetch(const ObjectProxy* probe) const noexcept
{
    // The calls apart of the stages: each gives the loads of the one before
    // it time to arrive, the last leaves its own a few calls to arrive
    // before Find.
    constexpr std::size_t kToEntry = 4, kToValue = 8;
    static_assert(kToValue < kLookAhead && kLookAhead + 1 < kRing);

    Named& named = named_[namedCount_ % kRing];
    named = Named{probe, 0, Ahead::Unknown};
    std::uint64_t home = 0;
    bool prefetch = probe != nullptr;
    if (!probe) {
        if (relation_ == Relation::Equal) named.ahead = Ahead::Nothing;
        else named = Named{probe, NonZero(kNull), Ahead::Key};
    } else if (ShortText(probe, named.text)) {
        // The commonest probe: its text is kept for First and Add, and its
        // key made from it (as StringKey makes it). First tells it by its
        // slot alone, so nothing past the slot is brought in.
        named.key = NonZero(ShortKey(named.text));
        named.ahead = Ahead::Key;
    } else if (relation_ == Relation::Equal) {
        if (!probe->isNull && probe->GetKind() == Kind::List) prefetch = false;
        else if (!EqualLeafKey(*probe, home)) named.ahead = Ahead::Nothing;
        else named = Named{probe, NonZero(home), Ahead::Key};
    } else if (probe->isNull) {
        named = Named{probe, NonZero(kNull), Ahead::Key};
    } else if (IsNumber(probe->GetKind())) {
        // Most numbers have one key; one near a bucket's edge, or past 2^23,
        // has more, which Find works out again.
        const double x = NumberOf(*probe);
        if (!std::isfinite(x)) {
            named.ahead = Ahead::Nothing;
        } else {
            int keys = 0;
            NumberKeys(x, [&](std::uint64_t key) {
                key = NonZero(key);
                if (keys == 0 || key != home) ++keys;
                home = key;
            });
            if (keys == 1) named = Named{probe, home, Ahead::Key};
        }
    } else if (probe->GetKind() == Kind::List) {
        prefetch = false;
    } else if (!LeafKey(*probe, home)) {
        named.ahead = Ahead::Nothing;
    } else {
        named = Named{probe, NonZero(home), Ahead::Key};
    }
    if (named.ahead == Ahead::Key) home = named.key;
    if (prefetch && named.ahead != Ahead::Nothing) __builtin_prefetch(&slots_.slots[Home(home)]);
    ++namedCount_;

    if (namedCount_ > kToEntry) {
        const Named& earlier = named_[(namedCount_ - 1 - kToEntry) % kRing];
        if (earlier.ahead == Ahead::Key && !ByText(earlier))
            if (const Slot* slot = Filled(earlier.key)) __builtin_prefetch(&values_[slot->head]);
    }
    if (namedCount_ > kToValue) {
        const Named& earlier = named_[(namedCount_ - 1 - kToValue) % kRing];
        if (earlier.ahead == Ahead::Key && !ByText(earlier))
            if (const Slot* slot = Filled(earlier.key)) {
                const char* value = reinterpret_cast<const char*>(values_[slot->head]);
                __builtin_prefetch(value);
                // A string's text lies at the proxy's end, often on the next line.
                if (earlier.probe && !earlier.probe->isNull && earlier.probe->GetKind() == Kind::String)
                    __builtin_prefetch(value + sizeof(StringObjectProxy) - 1);
            }
    }
}

bool SimilarityIndex::Candidates::Next(Id& id) noexcept
{
    if (last_ >= 0) {
        Chain& moved = chains_[last_];
        moved.current = index_->next_[moved.previous];
        last_ = -1;
    }
    if (listedLast_) {
        ++listedAt_;
        listedLast_ = false;
    }
    while (listedAt_ < listed_.size() && !index_->alive_[listed_[listedAt_]]) ++listedAt_;
    Id best = kNone;
    int from = -1;
    const bool removals = index_->removed_ != 0;
    for (int i = 0; i < count_; ++i) {
        Chain& chain = chains_[i];
        Slot& slot = index_->slots_.slots[chain.slot];
        // Removed entries are unlinked as they are met, so each is passed once.
        while (removals && chain.current != kNone && !index_->alive_[chain.current]) {
            const Id after = index_->next_[chain.current];
            if (chain.previous == kNone) {
                slot.head = after;
                if (slot.text[1] != 0) slot.text[0] = slot.text[1] = 0; // it was the head's (a number's slot keeps its count)
            } else {
                index_->next_[chain.previous] = after;
            }
            if (slot.tail == chain.current) slot.tail = chain.previous;
            chain.current = after;
        }
        if (chain.current < best) {
            best = chain.current;
            from = i;
        }
    }
    if (listedAt_ < listed_.size() && listed_[listedAt_] < best) {
        id = listed_[listedAt_];
        listedLast_ = true;
        return true;
    }
    if (from < 0) return false;
    chains_[from].previous = best;
    last_ = from;
    id = best;
    return true;
}

} // namespace Korvel::Rule

namespace Korvel::Runtime {

// Drawn once per process. Keys and homes depend on it, the candidates and
// their order do not: they follow the order of adding. So input made to
// share one key, or to crowd one slot, under the plain functions (which
// anyone can invert) shares them only by chance here, and a run stays
// linear.
std::uint64_t ProcessSeed() noexcept
{
    static const std::uint64_t seed = [] {
        std::uint64_t s = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            s ^= (std::uint64_t{device()} << 32) ^ device();
        } catch (...) {
            // No source of randomness: the clock alone.
        }
        return s;
    }();
    return seed;
}

} // namespace Korvel::Runtime
