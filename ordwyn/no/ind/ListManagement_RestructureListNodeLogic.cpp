// RestructureList: pours the items of the flat `List` into the shape of
// `SpecimenList` and hands the result to `Restructuredlist`. Walking the
// specimen depth first, each leaf takes the next item and each list becomes
// a new list (typed after the first item of `List`).
// Wrap off: the walk stops where the items run out (a level stops at its
// first leaf beyond the end, and no list is begun once all are used);
// surplus items are dropped. Wrap on: leaves take items again from the
// start, and the specimen's top level repeats until every item is placed;
// a pass over the top level that places nothing (a specimen with lists but
// no leaf) ends it. No proxy on `Wrap` is Wrap off.
// One specimen proxy: the result is [filled copy] (a specimen that is not a
// list gives [[]]); several: the list items among them, filled in order,
// non-lists left out; none: an empty result.
// Empty `List`, or one holding a list: no output. Leaves are the very
// proxies of `List`. The walk keeps its own stack, so any depth is safe.
#include "Toolkit.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace Korvel::ListManagement {

namespace {

// One level of the walk: the specimen's items (read in place), the one
// being placed, and the new list that receives them.
struct Level {
    const ProxyList* shape;
    std::size_t next;
    CompositeObjectProxy* target;
};
constexpr std::size_t kStopped = std::numeric_limits<std::size_t>::max();

// Fills `top` after `topShape`, depth first, taking items of `flat` in
// order; every level shares the one position counter.
void Fill(NodeExecutionHelper* helper, const Identifier& type, const ProxyList& flat, ProxyList topShape,
          CompositeObjectProxy* top, bool wrap)
{
    const std::size_t n = flat.size();
    std::size_t position = 0;
    std::size_t passStart = 0; // the position when the current pass over the top level began

    // Moves a level past the item it has just placed.
    auto advance = [&](Level& level, bool isTop) {
        if (wrap && isTop) {
            if (position >= n) {
                level.next = kStopped;
                return;
            }
            if (level.next + 1 == level.shape->size()) {
                // The top level repeats, but only while a pass places something.
                if (position == passStart) {
                    level.next = kStopped;
                    return;
                }
                passStart = position;
                level.next = 0;
                return;
            }
        }
        ++level.next;
    };

    std::vector<Level, Memory::SMAlloc<Level>> stack;
    stack.push_back({&topShape, 0, top});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.shape->size()) {
            stack.pop_back();
            if (!stack.empty()) advance(stack.back(), stack.size() == 1);
            continue;
        }
        const bool isTop = stack.size() == 1;
        ObjectProxy* item = (*level.shape)[level.next];
        if (IsList(item)) {
            if (position >= n) {
                level.next = kStopped;
                continue;
            }
            CompositeObjectProxy* inner = NewList(helper, type, {});
            level.target->Append(inner);
            stack.push_back({&HeldItems(static_cast<const CompositeObjectProxy*>(item)), 0, inner});
            // `level` is not used past here: the push may have moved it
            continue;
        }
        const std::size_t taken = wrap ? position % n : position;
        ++position;
        if (taken >= n) {
            level.next = kStopped;
            continue;
        }
        level.target->Append(flat[taken]);
        advance(level, isTop);
    }
}

} // namespace

class RestructureListNodeLogic final : public ListNode {
    using T = RestructureListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput flat = ReadInput(helper, T::GetListInputName());
        if (flat.second.empty()) return;
        for (const ObjectProxy* item : flat.second)
            if (IsList(item)) return;
        const PortInput specimens = ReadInput(helper, T::GetSpecimenListInputName());
        const bool wrap = FirstBoolean(ReadInput(helper, T::GetWrapInputName()), false);

        const Identifier type = flat.second.front()->GetIdentifier();
        CompositeObjectProxy* top = NewList(helper, type, {});
        ProxyList result;
        if (specimens.second.size() == 1) {
            Fill(helper, type, flat.second, Items(specimens.second.front()), top, wrap);
            result.push_back(top);
        } else if (specimens.second.size() > 1) {
            ProxyList shape;
            for (ObjectProxy* specimen : specimens.second)
                if (IsList(specimen)) shape.push_back(specimen);
            Fill(helper, type, flat.second, shape, top, wrap);
            top->Get(result);
        }
        AddOutput(helper, T::GetRestructuredlistOutputName(), std::move(result));
    }

    bool CanProcessRawData() const override { return true; }

};

ORDWYN_REGISTER_NODE_LOGIC(RestructureListNodeLogic)

} // namespace Korvel::ListManagement
