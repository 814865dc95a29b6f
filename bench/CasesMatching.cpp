// The seven nodes that match items by similarity: FindItem,
// FindSimilarMember, RemoveDuplicates, RemoveFromList, Union, IntersectList
// and ReplaceMembers; and ExtractSublistWithItem, which matches by equality.
//
// Each runs twice. Its own case holds strings and integers, half of them
// repeats (a repeated string in another case), beside a baseline that keys
// a std::unordered_map by the lower-cased string or the integer value: what
// the same result costs when sameness has no tolerance. Its worst case holds
// lists of three doubles, each within the tolerance of its neighbours but
// not of the items beyond them, so no key narrows the search; its baseline
// is the plain pairwise scan, one similarity test per pair up to the first
// match, which the node must stay close to. A third case, crowded numbers,
// holds doubles that share one bucket of the similarity index yet are
// similar only when equal, beside the map of exact values.
#include "Bench.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <numeric>
#include <string>
#include <unordered_map>

namespace ordwyn::bench {

namespace LM = Korvel::ListManagement;

namespace {

// ---- the mixed inputs: strings in two cases and integers ----

// The value of class k: even classes are strings, odd ones integers. The
// upper flag gives the string's second spelling.
ObjectProxy* ValueOf(Evaluation& s, int k, bool upper)
{
    // An integer has one spelling, so `upper` is ignored here: class 3 gives the integer 3 both
    // times, while class 4 gives "Item-4" or "ITEM-4".
    if (k % 2) return s.Integer(k);
    std::string text = (upper ? "ITEM-" : "Item-") + std::to_string(k);
    return s.String(text);
}

// n items of n/2 classes, each class twice (in both spellings), shuffled.
Values Mixed(Evaluation& s, std::size_t n, int offset = 0)
{
    return EachTwiceShuffled(n, offset, [&](int k, bool upper) { return ValueOf(s, k, upper); });
}

// m values of classes drawn from 0 .. range (so some are absent).
Values Drawn(Evaluation& s, std::size_t m, int range, std::size_t seed)
{
    auto engine = Engine(seed);
    // Both ends are included, and draws are independent: a class may come up several times or not
    // at all.
    std::uniform_int_distribution<int> pick(0, range);
    std::uniform_int_distribution<int> coin(0, 1);
    Values items;
    items.reserve(m);
    for (std::size_t i = 0; i < m; ++i) items.push_back(ValueOf(s, pick(engine), coin(engine) != 0));
    return items;
}

int Classes(std::size_t n) { return static_cast<int>(n / 2); }

// A hash map keyed as the host's sameness would be without its tolerance:
// strings by their lower-cased text, integers by value, doubles by their
// exact value (the crowded numbers below are similar only when equal).
template <class V> class Keyed {
public:
    explicit Keyed(std::size_t expected)
    {
        strings_.reserve(expected);
        integers_.reserve(expected);
    }
    // The entry of `p`'s key, made with `initial` when new; the flag says whether it was new.
    std::pair<V*, bool> Insert(const ObjectProxy* p, const V& initial)
    {
        if (p->GetKind() == ObjectProxy::Kind::String) {
            auto [it, added] = strings_.try_emplace(Lower(p), initial);
            return {&it->second, added};
        }
        if (p->GetKind() == ObjectProxy::Kind::Double) {
            auto [it, added] = doubles_.try_emplace(DoubleKey(p), initial);
            return {&it->second, added};
        }
        auto [it, added] = integers_.try_emplace(IntegerOf(p), initial);
        return {&it->second, added};
    }
    V* Find(const ObjectProxy* p)
    {
        if (p->GetKind() == ObjectProxy::Kind::String) {
            auto it = strings_.find(Lower(p));
            return it == strings_.end() ? nullptr : &it->second;
        }
        if (p->GetKind() == ObjectProxy::Kind::Double) {
            auto it = doubles_.find(DoubleKey(p));
            return it == doubles_.end() ? nullptr : &it->second;
        }
        auto it = integers_.find(IntegerOf(p));
        return it == integers_.end() ? nullptr : &it->second;
    }

private:
    const std::string& Lower(const ObjectProxy* p)
    {
        buffer_ = static_cast<const Korvel::Rule::StringObjectProxy*>(p)->GetText();
        for (char& c : buffer_)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return buffer_;
    }
    static std::uint64_t DoubleKey(const ObjectProxy* p)
    {
        return std::bit_cast<std::uint64_t>(static_cast<const Korvel::Rule::DoubleObjectProxy*>(p)->Value());
    }
    std::unordered_map<std::string, V> strings_;
    std::unordered_map<int, V> integers_;
    std::unordered_map<std::uint64_t, V> doubles_;
    std::string buffer_;
};

// ---- the worst case: lists of doubles along a chain ----

// Item i is [x, x, x] with x = 0.5 + i * 6e-10: similar to items i - 1 and
// i + 1 only. `shift` moves the whole chain by a fraction of the spacing.
ObjectProxy* Link(Evaluation& s, std::size_t i, double shift = 0)
{
    // Doubles near 0.5 lie about 1.1e-16 apart, so a step of 6e-10 survives rounding and the
    // spacing stays even. With shift 0.5 the link is 3e-10 from chain items i and i + 1, and 9e-10
    // from the next one on either side.
    const double x = 0.5 + (static_cast<double>(i) + shift) * 6e-10;
    return s.List({s.Double(x), s.Double(x), s.Double(x)});
}

// `seed` matters only when `shuffled` is set. RemoveDuplicates and Union take the chain in order,
// which makes the outcome regular: item 0 stays, 1 is similar to it and goes, 2 is similar to the
// dropped 1 but not to 0 and stays, and so on, leaving about half.
Values Chain(Evaluation& s, std::size_t n, std::size_t seed, bool shuffled)
{
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (shuffled) {
        auto engine = Engine(seed);
        std::shuffle(order.begin(), order.end(), engine);
    }
    Values items;
    items.reserve(n);
    for (std::size_t i : order) items.push_back(Link(s, i));
    return items;
}

// m links at random places of a chain of n, shifted half a spacing.
Values Between(Evaluation& s, std::size_t n, std::size_t m, std::size_t seed)
{
    auto engine = Engine(seed);
    // n must be at least 1, because n - 1 on an unsigned zero wraps round. A link drawn at n - 1
    // is shifted past the end of the chain, so it has a close neighbour on one side only.
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    Values items;
    for (std::size_t i = 0; i < m; ++i) items.push_back(Link(s, pick(engine), 0.5));
    return items;
}

// ---- crowded numbers: one bucket of the index, few of them similar ----

// Doubles that share one bucket of the similarity index (8e-9 wide) yet lie
// more than the tolerance apart: kListed 2.4e-9 apart, and kBetween half
// way between them, 1.2e-9 from their neighbours. Similar only when equal,
// so a hash map of exact values is the baseline; a probe of kBetween is
// similar to nothing in a bucket of kListed.
constexpr double kListed[] = {-3.6e-9, -1.2e-9, 1.2e-9, 3.6e-9};
constexpr double kBetween[] = {-2.4e-9, 0.0, 2.4e-9};

// n doubles drawn from kListed (`between` 0), kBetween (`between` 1) or a
// mix with that share of kBetween.
Values Crowded(Evaluation& s, std::size_t n, double between, std::size_t seed)
{
    auto engine = Engine(seed);
    std::uniform_real_distribution<double> coin(0, 1);
    std::uniform_int_distribution<int> listed(0, 3), middle(0, 2);
    Values items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(s.Double(coin(engine) < between ? kBetween[middle(engine)] : kListed[listed(engine)]));
    return items;
}

// ---- the pairwise scans: the worst case's baselines ----

Result ScanFindItem(Evaluation& run, const Inputs& in)
{
    return WithFactory(run, "FindItem", [&](Make& make, Result& r) {
        Values list = CopyIn(in, "List"), members = CopyIn(in, "Member");
        if (list.empty() || members.empty()) return;
        static const Identifier type = LM::FindItemNodeTemplate::GetListInputIdentifier();
        Values indices, counts;
        for (const ObjectProxy* m : members) {
            CompositeObjectProxy* found = Korvel::Rule::Factory::CreateCompositeObjectProxy(make.Helper(), type);
            int count = 0;
            // No break on a match, since all positions are wanted: each member is tested against
            // the whole list, so 1000 items and 101 members make 101,000 tests. A member without a
            // match still gets an empty list and a count of 0, which keeps both outputs as long as
            // the members.
            for (std::size_t i = 0; i < list.size(); ++i)
                if (ObjectProxyUtility::IsSimilar(m, list[i])) {
                    found->Append(make.Integer(static_cast<int>(i)));
                    ++count;
                }
            indices.push_back(found);
            counts.push_back(make.Integer(count));
        }
        CopyOut(r, "Index", indices);
        CopyOut(r, "Result", counts);
    });
}

Result ScanFindSimilarMember(Evaluation& run, const Inputs& in)
{
    return WithFactory(run, "FindSimilarMember", [&](Make& make, Result& r) {
        Values data = CopyIn(in, "Data"), list = CopyIn(in, "List");
        if (list.empty()) return;
        Values closest, indices;
        for (const ObjectProxy* d : data)
            for (std::size_t k = 0; k < list.size(); ++k)
                if (ObjectProxyUtility::IsSimilar(d, list[k])) {
                    // The "closest" item is the first similar one in list order, not the nearest
                    // in value. A data item without a match adds to neither output, so the two
                    // stay in step but can be shorter than the data.
                    closest.push_back(list[k]);
                    indices.push_back(make.Integer(static_cast<int>(k)));
                    break;
                }
        CopyOut(r, "ClosestData", closest);
        CopyOut(r, "Index", indices);
    });
}

Result ScanRemoveDuplicates(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "ListInput");
    Result r;
    if (list.empty()) return r;
    Values kept;
    for (ObjectProxy* item : list) {
        // Items are compared with those already kept, not with dropped ones. On the ordered chain
        // item i therefore faces about i / 2 kept items and matches, if at all, the last of them,
        // which gives about n * n / 4 tests: 250,000 for n = 1000.
        bool seen = false;
        for (const ObjectProxy* k : kept)
            if (ObjectProxyUtility::IsSimilar(k, item)) {
                seen = true;
                break;
            }
        if (!seen) kept.push_back(item);
    }
    CopyOut(r, "ListOutput", kept);
    return r;
}

Values Members(const Inputs& in)
{
    // Joining the two ports lets the scan and the keyed baseline treat them as one list of items
    // to remove.
    Values members = CopyIn(in, "ToRemove"), more = CopyIn(in, "ToRemove 2");
    members.insert(members.end(), more.begin(), more.end());
    return members;
}

Result ScanRemoveFromList(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "List"), members = Members(in);
    Values kept;
    kept.reserve(list.size());
    for (ObjectProxy* item : list) {
        bool drop = false;
        for (const ObjectProxy* m : members)
            if (ObjectProxyUtility::IsSimilar(item, m)) {
                drop = true;
                break;
            }
        if (!drop) kept.push_back(item);
    }
    Result r;
    CopyOut(r, "ModifiedList", kept);
    return r;
}

Result ScanUnion(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "SetA"), b = CopyIn(in, "SetB");
    Result r;
    if (a.empty() || b.empty()) return r;
    Values out;
    // SetA goes first, so its items win over similar ones in SetB. Testing against all of `out`
    // also removes repeats within one set. If either set is empty the run has already ended, even
    // when the other has items.
    for (const Values* set : {&a, &b})
        for (ObjectProxy* item : *set) {
            bool seen = false;
            for (const ObjectProxy* kept : out)
                if (ObjectProxyUtility::IsSimilar(item, kept)) {
                    seen = true;
                    break;
                }
            if (!seen) out.push_back(item);
        }
    CopyOut(r, "Union", out);
    return r;
}

Result ScanIntersectList(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "list1"), b = CopyIn(in, "list2");
    // One flag for each item of list2, so that it pairs with at most one item of list1. For list1
    // = {5, 5} and list2 = {5} the first 5 claims the partner and the second is left out.
    std::vector<char> used(b.size());
    Values out;
    if (!a.empty() && !b.empty())
        for (ObjectProxy* x : a)
            for (std::size_t j = 0; j < b.size(); ++j)
                if (!used[j] && ObjectProxyUtility::IsSimilar(x, b[j])) {
                    used[j] = 1;
                    out.push_back(x);
                    break;
                }
    Result r;
    // Empty inputs skip the search but still reach this call, unlike the union, which returns
    // before its CopyOut.
    CopyOut(r, "intersection", out);
    return r;
}

Result ScanReplaceMembers(Evaluation&, const Inputs& in)
{
    Values set = CopyIn(in, "Set"), find = CopyIn(in, "Find"), replace = CopyIn(in, "Replace");
    Values out;
    out.reserve(set.size());
    for (ObjectProxy* item : set) {
        ObjectProxy* to = item;
        for (std::size_t j = 0; j < find.size(); ++j)
            if (ObjectProxyUtility::IsSimilar(item, find[j])) {
                // The first match in Find wins, and the replacement is not looked up again. The
                // index j is shared, so Replace must be at least as long as Find; the builders in
                // Nodes give both the length m. Items without a match pass through, which keeps
                // the output as long as the set.
                to = replace[j];
                break;
            }
        out.push_back(to);
    }
    Result r;
    CopyOut(r, "Result", out);
    return r;
}

// ---- the keyed baselines ----

Result KeyedFindItem(Evaluation& run, const Inputs& in)
{
    return WithFactory(run, "FindItem", [&](Make& make, Result& r) {
        Values list = CopyIn(in, "List"), members = CopyIn(in, "Member");
        if (list.empty() || members.empty()) return;
        // Positions are added in ascending order, as the scan finds them. With "Item-4" at 1 and
        // "ITEM-4" at 5 both land under one key, so a member of either spelling gets [1, 5] and a
        // count of 2.
        Keyed<std::vector<int>> positions(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            positions.Insert(list[i], {}).first->push_back(static_cast<int>(i));
        static const Identifier type = LM::FindItemNodeTemplate::GetListInputIdentifier();
        Values indices, counts;
        indices.reserve(members.size());
        counts.reserve(members.size());
        for (const ObjectProxy* m : members) {
            CompositeObjectProxy* found = Korvel::Rule::Factory::CreateCompositeObjectProxy(make.Helper(), type);
            const std::vector<int>* at = positions.Find(m);
            if (at)
                for (int i : *at) found->Append(make.Integer(i));
            indices.push_back(found);
            counts.push_back(make.Integer(at ? static_cast<int>(at->size()) : 0));
        }
        CopyOut(r, "Index", indices);
        CopyOut(r, "Result", counts);
    });
}

Result KeyedFindSimilarMember(Evaluation& run, const Inputs& in)
{
    return WithFactory(run, "FindSimilarMember", [&](Make& make, Result& r) {
        Values data = CopyIn(in, "Data"), list = CopyIn(in, "List");
        if (list.empty()) return;
        Keyed<int> first(list.size());
        // Insert keeps the value stored first, so later repeats in the list don't change the
        // index; this is the scan's first match.
        for (std::size_t k = 0; k < list.size(); ++k) first.Insert(list[k], static_cast<int>(k));
        Values closest, indices;
        for (const ObjectProxy* d : data)
            if (const int* k = first.Find(d)) {
                closest.push_back(list[static_cast<std::size_t>(*k)]);
                indices.push_back(make.Integer(*k));
            }
        CopyOut(r, "ClosestData", closest);
        CopyOut(r, "Index", indices);
    });
}

Result KeyedRemoveDuplicates(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "ListInput");
    Result r;
    if (list.empty()) return r;
    // The char carries nothing: what counts is the flag from Insert, which is true for the first
    // item of a key.
    Keyed<char> seen(list.size());
    Values kept;
    for (ObjectProxy* item : list)
        if (seen.Insert(item, 0).second) kept.push_back(item);
    CopyOut(r, "ListOutput", kept);
    return r;
}

Result KeyedRemoveFromList(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "List"), members = Members(in);
    Keyed<char> drop(members.size());
    for (const ObjectProxy* m : members) drop.Insert(m, 0);
    Values kept;
    kept.reserve(list.size());
    for (ObjectProxy* item : list)
        if (!drop.Find(item)) kept.push_back(item);
    Result r;
    CopyOut(r, "ModifiedList", kept);
    return r;
}

Result KeyedUnion(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "SetA"), b = CopyIn(in, "SetB");
    Result r;
    if (a.empty() || b.empty()) return r;
    Keyed<char> seen(a.size() + b.size());
    Values out;
    for (const Values* set : {&a, &b})
        for (ObjectProxy* item : *set)
            if (seen.Insert(item, 0).second) out.push_back(item);
    CopyOut(r, "Union", out);
    return r;
}

Result KeyedIntersectList(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "list1"), b = CopyIn(in, "list2");
    Values out;
    if (!a.empty() && !b.empty()) {
        Keyed<int> partners(b.size());
        // Counts how many items of list2 share each key; the loop below spends one per match, as
        // the scan does with its flags. If list2 holds a key twice, the first two such items of
        // list1 go out and a third finds 0 left.
        for (const ObjectProxy* y : b) ++*partners.Insert(y, 0).first;
        for (ObjectProxy* x : a)
            if (int* left = partners.Find(x); left && *left > 0) {
                --*left;
                out.push_back(x);
            }
    }
    Result r;
    CopyOut(r, "intersection", out);
    return r;
}

Result KeyedReplaceMembers(Evaluation&, const Inputs& in)
{
    Values set = CopyIn(in, "Set"), find = CopyIn(in, "Find"), replace = CopyIn(in, "Replace");
    Keyed<std::size_t> first(find.size());
    // Drawn can put a class into Find several times; the lowest j is kept, so the replacement is
    // the one a scan from the front would choose.
    for (std::size_t j = 0; j < find.size(); ++j) first.Insert(find[j], j);
    Values out;
    out.reserve(set.size());
    for (ObjectProxy* item : set) {
        const std::size_t* j = first.Find(item);
        out.push_back(j ? replace[*j] : item);
    }
    Result r;
    CopyOut(r, "Result", out);
    return r;
}

// ---- the inputs of each node ----

using Build = std::function<Inputs(Evaluation&, std::size_t)>;

struct Matching {
    const char* node;
    Build mixed, worst;
    std::function<Result(Evaluation&, const Inputs&)> keyed, scan;
    Build crowded;
};

std::vector<Matching> Nodes()
{
    return {
        {"FindItem",
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("List", Mixed(s, n)), P("Member", Drawn(s, n, Classes(n) + Classes(n) / 4, n + 1))}};
         },
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("List", Chain(s, n, n, true)), P("Member", Between(s, n, n / 10 + 1, n + 1))}};
         },
         KeyedFindItem, ScanFindItem,
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("List", Crowded(s, n, 0, n)), P("Member", Crowded(s, n, 1, n + 1))}};
         }},
        {"FindSimilarMember",
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("Data", Drawn(s, n, Classes(n) + Classes(n) / 4, n + 1)), P("List", Mixed(s, n))}};
         },
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("Data", Between(s, n, n / 10 + 1, n + 1)), P("List", Chain(s, n, n, true))}};
         },
         KeyedFindSimilarMember, ScanFindSimilarMember,
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("Data", Crowded(s, n, 0.5, n + 1)), P("List", Crowded(s, n, 0, n))}};
         }},
        {"RemoveDuplicates", [](Evaluation& s, std::size_t n) { return Inputs{{P("ListInput", Mixed(s, n))}}; },
         [](Evaluation& s, std::size_t n) { return Inputs{{P("ListInput", Chain(s, n, n, false))}}; },
         KeyedRemoveDuplicates, ScanRemoveDuplicates,
         [](Evaluation& s, std::size_t n) { return Inputs{{P("ListInput", Crowded(s, n, 0.5, n))}}; }},
        {"RemoveFromList",
         [](Evaluation& s, std::size_t n) {
             const int range = Classes(n) + Classes(n) / 4;
             return Inputs{{P("List", Mixed(s, n)), P("ToRemove", Drawn(s, n / 10 + 1, range, n + 1)),
                            P("ToRemove 2", Drawn(s, n / 10 + 1, range, n + 2))}};
         },
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("List", Chain(s, n, n, true)), P("ToRemove", Between(s, n, n / 20 + 1, n + 1)),
                            P("ToRemove 2", Between(s, n, n / 20 + 1, n + 2))}};
         },
         KeyedRemoveFromList, ScanRemoveFromList,
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("List", Crowded(s, n, 0.5, n)), P("ToRemove", Crowded(s, n / 10 + 1, 0, n + 1)),
                            P("ToRemove 2", Crowded(s, n / 10 + 1, 0, n + 2))}};
         }},
        {"Union",
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("SetA", Mixed(s, n / 2)), P("SetB", Mixed(s, n - n / 2, Classes(n) / 4))}};
         },
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("SetA", Chain(s, n / 2, n, false)), P("SetB", Between(s, n, n - n / 2, n + 1))}};
         },
         KeyedUnion, ScanUnion,
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("SetA", Crowded(s, n / 2, 0, n)), P("SetB", Crowded(s, n - n / 2, 1, n + 1))}};
         }},
        {"IntersectList",
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("list1", Mixed(s, n / 2)), P("list2", Mixed(s, n - n / 2, Classes(n) / 8))}};
         },
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("list1", Between(s, n, n / 2, n + 1)), P("list2", Chain(s, n - n / 2, n, true))}};
         },
         KeyedIntersectList, ScanIntersectList,
         [](Evaluation& s, std::size_t n) {
             return Inputs{{P("list1", Crowded(s, n / 2, 0.5, n)), P("list2", Crowded(s, n - n / 2, 0, n + 1))}};
         }},
        {"ReplaceMembers",
         [](Evaluation& s, std::size_t n) {
             const std::size_t m = n / 2 + 1;
             return Inputs{{P("Set", Mixed(s, n)), P("Find", Drawn(s, m, Classes(n) + Classes(n) / 4, n + 1)),
                            P("Replace", Numbered(s, m, -1000000000))}};
         },
         [](Evaluation& s, std::size_t n) {
             const std::size_t m = n / 10 + 1;
             return Inputs{{P("Set", Chain(s, n, n, true)), P("Find", Between(s, n, m, n + 1)),
                            P("Replace", Numbered(s, m, -1000000000))}};
         },
         KeyedReplaceMembers, ScanReplaceMembers,
         [](Evaluation& s, std::size_t n) {
             const std::size_t m = n / 2 + 1;
             return Inputs{{P("Set", Crowded(s, n, 0.5, n)), P("Find", Crowded(s, m, 0, n + 1)),
                            P("Replace", Numbered(s, m, -1000000000))}};
         }},
    };
}

// ---- ExtractSublistWithItem: exact equality, sub-lists of integers ----

// n/4 sub-lists of four integers and n/4 sought integers, all drawn from
// 0 .. n/2: each value sits in about two sub-lists.
Inputs SubListsOfIntegers(Evaluation& s, std::size_t n)
{
    auto engine = Engine(n);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(n / 2));
    Values lists, sought;
    // The + 1 gives at least one sub-list and one sought item when n is below 4. For n = 1000
    // there are 251 sub-lists, whose 1004 integers spread over 501 possible values.
    for (std::size_t i = 0; i < n / 4 + 1; ++i) {
        lists.push_back(s.List({s.Integer(pick(engine)), s.Integer(pick(engine)), s.Integer(pick(engine)),
                                s.Integer(pick(engine))}));
        sought.push_back(s.Integer(pick(engine)));
    }
    return Inputs{{P("List", lists), P("Item", sought)}};
}

// A map from each integer to the sub-lists holding it, each once, in order.
Result KeyedExtractSublistWithItem(Evaluation&, const Inputs& in)
{
    const Values list = CopyIn(in, "List"), sought = CopyIn(in, "Item");
    Result r;
    if (list.empty() || sought.empty()) return r;
    std::unordered_map<int, std::vector<std::uint32_t>> holders;
    holders.reserve(list.size() * 4);
    for (std::size_t k = 0; k < list.size(); ++k)
        for (const ObjectProxy* child : static_cast<const Korvel::Rule::CompositeObjectProxy*>(list[k])->Items()) {
            std::vector<std::uint32_t>& at = holders[IntegerOf(child)];
            // k only grows, so a repeat within the same sub-list finds k at the back. Sub-list 7
            // holding 5, 5, 9, 5 is entered once under 5 and once under 9.
            if (at.empty() || at.back() != k) at.push_back(static_cast<std::uint32_t>(k));
        }
    Values out;
    // An item sought twice brings its sub-lists out twice, and a sub-list holding two different
    // sought items appears for each of them. An item that no sub-list holds adds nothing.
    for (const ObjectProxy* item : sought)
        if (auto it = holders.find(IntegerOf(item)); it != holders.end())
            for (std::uint32_t k : it->second) out.push_back(list[k]);
    CopyOut(r, "oList", out);
    return r;
}

} // namespace

void AddMatchingCases(std::vector<Case>& cases)
{
    cases.push_back({"ExtractSublistWithItem many items", "ExtractSublistWithItem", Growth::Linear, SubListsOfIntegers,
                     KeyedExtractSublistWithItem, 2.0});
    for (const Matching& m : Nodes())
        cases.push_back({m.node, m.node, Growth::Linear, m.mixed, m.keyed, 2.0});
    for (const Matching& m : Nodes())
        cases.push_back({std::string(m.node) + " worst case", m.node, Growth::Quadratic, m.worst, m.scan, 1.5});
    // Crowded numbers show the growth: linear, where the index once walked
    // the whole bucket for every probe. Their ratio to a map of exact values
    // stays far above 2: the index tests a bucket's few numbers that are
    // not similar (up to seven here) one IsSimilar each, where the map finds
    // the equal one at once (about 5x to 22x on the machine they were made on).
    for (const Matching& m : Nodes())
        cases.push_back({std::string(m.node) + " crowded numbers", m.node, Growth::Linear, m.crowded, m.keyed, 30.0});
}

} // namespace ordwyn::bench
