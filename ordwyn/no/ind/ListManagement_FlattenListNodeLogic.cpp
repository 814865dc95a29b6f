// FlattenList: removes the outermost levels of nesting of `List` so that
// `Level` list levels remain, and hands the result to `List`.
// Level 1 (also when `Level` is empty, or its first leaf is null) gives one
// flat list of every leaf, left to right; level 2 a list of flat lists, and
// so on. Level 0, or a level deeper than the list goes, hands the input on
// item for item. A negative level is an error on `Level`, with no output.
// An empty list still gives one (empty) output. Leaves are passed on as the
// very proxies that arrived; nothing is created.
// Irregular trees (lists and non-lists side by side in a level that is
// expanded): a non-list item stays, in place, among the items of the next
// level, so no data is lost; the checking build asserts instead.
// Both walks below keep their own stack, so any nesting depth is safe.
#include "Toolkit.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Korvel::ListManagement {

namespace {

constexpr MessageText kNegativeLevel{"FlattenListNodeLogic", "Flatten Level can not be negative.",
                                     "List -> FlattenListNodeLogic"};

// A list being walked: its items, the next one to visit, and their depth
// (the top list's items are at depth 1). Sub-lists are read in place.
struct Frame {
    const ProxyList* items;
    std::size_t next;
    int depth;
};
using Walk = std::vector<Frame, Memory::SMAlloc<Frame>>;

// Steps the walk to its next item, left to right, depth first; false when
// every list has been walked.
bool Next(Walk& walk, ObjectProxy*& item, int& depth) noexcept
{
    while (!walk.empty()) {
        Frame& frame = walk.back();
        if (frame.next < frame.items->size()) {
            item = (*frame.items)[frame.next++];
            depth = frame.depth;
            return true;
        }
        walk.pop_back();
    }
    return false;
}

const ProxyList& ItemsOf(const ObjectProxy* list) noexcept
{
    return HeldItems(static_cast<const CompositeObjectProxy*>(list));
}

struct Shape {
    // How many times the top list can be expanded before no list is left:
    // the greatest depth at which a list occurs (0 for none).
    int depth = 0;
    // The shallowest non-list item (the last of them at that depth), which
    // makes the tree irregular when it lies no deeper than `depth`.
    const ObjectProxy* shallowestLeaf = nullptr;
    int shallowestLeafDepth = 0;
};

// Also appends every non-list item, in walking order, to `leaves` when given.
Shape MeasureDepth(const ProxyList& top, ProxyList* leaves)
{
    Shape shape;
    Walk walk{{&top, 0, 1}};
    ObjectProxy* item;
    int depth;
    Pacer pacer; // lists may share sub-lists, so the walk may be far longer than its input
    while (Next(walk, item, depth)) {
        pacer.Step();
        if (!IsList(item)) {
            if (leaves) leaves->push_back(item);
            if (!shape.shallowestLeaf || depth <= shape.shallowestLeafDepth) {
                shape.shallowestLeaf = item;
                shape.shallowestLeafDepth = depth;
            }
            continue;
        }
        if (depth > shape.depth) shape.depth = depth;
        walk.push_back({&ItemsOf(item), 0, depth + 1});
    }
    return shape;
}

// The top list expanded `times` times: every item at depth times + 1, and
// every non-list item above that depth in its place, left to right.
ProxyList Expand(const ProxyList& top, int times)
{
    ProxyList result;
    Walk walk{{&top, 0, 1}};
    ObjectProxy* item;
    int depth;
    Pacer pacer;
    while (Next(walk, item, depth)) {
        pacer.Step();
        if (!IsList(item)) {
            result.push_back(item);
        } else if (depth == times) {
            // The last expanded level: its items go out as they are.
            const ProxyList& items = ItemsOf(item);
            result.insert(result.end(), items.begin(), items.end());
        } else {
            walk.push_back({&ItemsOf(item), 0, depth + 1});
        }
    }
    return result;
}

} // namespace

class FlattenListNodeLogic final : public ListNode {
    using T = FlattenListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput levelPort = ReadInput(helper, T::GetLevelInputName());
        const int level = GetFirstLeafInteger(levelPort);
        if (level < 0) {
            ReportPortError(helper, T::GetLevelInputName(), __FILE__, kNegativeLevel);
            return;
        }

        // Level 1 expands every list, so its result is every non-list item in
        // walking order: the measuring walk collects them on the way.
        ProxyList leaves;
        const Shape shape = MeasureDepth(list.second, level == 1 ? &leaves : nullptr);
        // Every expanded level must hold lists only.
        if (shape.shallowestLeaf && shape.shallowestLeafDepth <= shape.depth)
            OM_assert_ptr_class(shape.shallowestLeaf, CompositeObjectProxy::ThisClassId);

        if (level == 0 || shape.depth < level) {
            AddOutput(helper, T::GetListOutputName(), std::move(list.second));
            return;
        }
        AddOutput(helper, T::GetListOutputName(),
                  level == 1 ? std::move(leaves) : Expand(list.second, shape.depth - level + 1));
    }

    bool CanProcessRawData() const override { return true; }

};

ORDWYN_REGISTER_NODE_LOGIC(FlattenListNodeLogic)

} // namespace Korvel::ListManagement
