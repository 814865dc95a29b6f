// Matching nodes on one kind of value at a time: RemoveDuplicates, Union,
// IntersectList and RemoveFromList on integers only and on strings only
// (each class in two spellings, which the node takes as the same), beside a
// baseline of std::unordered_set (std::unordered_map where a count is
// kept) keyed by the integer or by the ASCII-lower-cased text: what the
// result costs when sameness has no tolerance. The mixed cases beside them
// hold both kinds in one list.
#include "Bench.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ordwyn::bench {

namespace {

enum class Of { Integers, Strings };

ObjectProxy* ValueOf(Evaluation& s, Of of, int k, bool upper)
{
    if (of == Of::Integers) return s.Integer(k);
    std::string text = upper ? "ITEM-" : "Item-";
    text += std::to_string(k);
    return s.String(text);
}

// n items of n/2 classes from `offset` on, each twice, shuffled.
Values Twice(Evaluation& s, Of of, std::size_t n, int offset = 0)
{
    return EachTwiceShuffled(n, offset, [&](int k, bool upper) { return ValueOf(s, of, k, upper); });
}

// m values of classes drawn from 0 .. range.
Values Drawn(Evaluation& s, Of of, std::size_t m, int range, std::size_t seed)
{
    auto engine = Engine(seed);
    std::uniform_int_distribution<int> pick(0, range);
    Values items;
    items.reserve(m);
    for (std::size_t i = 0; i < m; ++i) items.push_back(ValueOf(s, of, pick(engine), (i & 1) != 0));
    return items;
}

int Classes(std::size_t n) { return static_cast<int>(n / 2); }

// The key of a value of one kind, as sameness without a tolerance has it.
struct IntegerKey {
    int operator()(const ObjectProxy* p) const { return IntegerOf(p); }
};
struct TextKey {
    std::string operator()(const ObjectProxy* p) const
    {
        std::string text = static_cast<const Korvel::Rule::StringObjectProxy*>(p)->GetText();
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
};

template <class Key> Result SetRemoveDuplicates(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "ListInput");
    Result r;
    if (list.empty()) return r;
    std::unordered_set<decltype(Key()(nullptr))> seen;
    seen.reserve(list.size());
    Values kept;
    for (ObjectProxy* item : list)
        if (seen.insert(Key()(item)).second) kept.push_back(item);
    CopyOut(r, "ListOutput", kept);
    return r;
}

template <class Key> Result SetUnion(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "SetA"), b = CopyIn(in, "SetB");
    Result r;
    if (a.empty() || b.empty()) return r;
    std::unordered_set<decltype(Key()(nullptr))> seen;
    seen.reserve(a.size() + b.size());
    Values out;
    for (const Values* set : {&a, &b})
        for (ObjectProxy* item : *set)
            if (seen.insert(Key()(item)).second) out.push_back(item);
    CopyOut(r, "Union", out);
    return r;
}

template <class Key> Result MapIntersectList(Evaluation&, const Inputs& in)
{
    Values a = CopyIn(in, "list1"), b = CopyIn(in, "list2");
    Values out;
    if (!a.empty() && !b.empty()) {
        std::unordered_map<decltype(Key()(nullptr)), int> partners;
        partners.reserve(b.size());
        for (const ObjectProxy* y : b) ++partners[Key()(y)];
        for (ObjectProxy* x : a)
            if (auto it = partners.find(Key()(x)); it != partners.end() && it->second > 0) {
                --it->second;
                out.push_back(x);
            }
    }
    Result r;
    CopyOut(r, "intersection", out);
    return r;
}

template <class Key> Result SetRemoveFromList(Evaluation&, const Inputs& in)
{
    Values list = CopyIn(in, "List"), members = CopyIn(in, "ToRemove"), more = CopyIn(in, "ToRemove 2");
    members.insert(members.end(), more.begin(), more.end());
    std::unordered_set<decltype(Key()(nullptr))> drop;
    drop.reserve(members.size());
    for (const ObjectProxy* m : members) drop.insert(Key()(m));
    Values kept;
    kept.reserve(list.size());
    for (ObjectProxy* item : list)
        if (!drop.count(Key()(item))) kept.push_back(item);
    Result r;
    CopyOut(r, "ModifiedList", kept);
    return r;
}

template <class Key> void AddKind(std::vector<Case>& cases, Of of, const std::string& kind)
{
    cases.push_back({"RemoveDuplicates " + kind, "RemoveDuplicates", Growth::Linear,
                     [of](Evaluation& s, std::size_t n) { return Inputs{{P("ListInput", Twice(s, of, n))}}; },
                     SetRemoveDuplicates<Key>, 2.0});
    cases.push_back({"Union " + kind, "Union", Growth::Linear,
                     [of](Evaluation& s, std::size_t n) {
                         return Inputs{{P("SetA", Twice(s, of, n / 2)), P("SetB", Twice(s, of, n - n / 2, Classes(n) / 4))}};
                     },
                     SetUnion<Key>, 2.0});
    cases.push_back({"IntersectList " + kind, "IntersectList", Growth::Linear,
                     [of](Evaluation& s, std::size_t n) {
                         return Inputs{
                             {P("list1", Twice(s, of, n / 2)), P("list2", Twice(s, of, n - n / 2, Classes(n) / 8))}};
                     },
                     MapIntersectList<Key>, 2.0});
    cases.push_back({"RemoveFromList " + kind, "RemoveFromList", Growth::Linear,
                     [of](Evaluation& s, std::size_t n) {
                         const int range = Classes(n) + Classes(n) / 4;
                         return Inputs{{P("List", Twice(s, of, n)), P("ToRemove", Drawn(s, of, n / 10 + 1, range, n + 1)),
                                        P("ToRemove 2", Drawn(s, of, n / 10 + 1, range, n + 2))}};
                     },
                     SetRemoveFromList<Key>, 2.0});
}

} // namespace

void AddMatchingKindCases(std::vector<Case>& cases)
{
    AddKind<IntegerKey>(cases, Of::Integers, "integers");
    AddKind<TextKey>(cases, Of::Strings, "strings");
}

} // namespace ordwyn::bench
