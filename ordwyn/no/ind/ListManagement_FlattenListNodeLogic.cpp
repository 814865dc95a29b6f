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

#include <utility>
#include <vector>

namespace Korvel::ListManagement {

class FlattenListNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = FlattenListNodeTemplate;
        PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput levelPort = ReadInput(helper, T::GetLevelInputName());
        const int level = GetFirstLeafInteger(levelPort);
        if (level < 0) {
            ReportPortError(helper, T::GetLevelInputName(), __FILE__, kNegativeLevel);
            return;
        }

        const Shape shape = MeasureDepth(list.second);
        // Every expanded level must hold lists only.
        if (shape.shallowestLeaf && shape.shallowestLeafDepth <= shape.depth)
            OM_assert_ptr_class(shape.shallowestLeaf, CompositeObjectProxy::ThisClassId);

        if (level == 0 || shape.depth < level) {
            AddOutput(helper, T::GetListOutputName(), std::move(list.second));
            return;
        }
        AddOutput(helper, T::GetListOutputName(), Expand(list.second, shape.depth - level + 1));
    }

    bool CanProcessRawData() const override { return true; }

    ~FlattenListNodeLogic() override = default;

private:
    static constexpr MessageText kNegativeLevel{"FlattenListNodeLogic", "Flatten Level can not be negative.",
                                                "List -> FlattenListNodeLogic"};

    template <class Item> using WorkList = std::vector<Item, Memory::SMAlloc<Item>>;

    static bool IsListItem(const ObjectProxy* item) noexcept
    {
        return OM::IsSubClass(item->GetClassId(), Rule::CompositeObjectProxyClassId);
    }

    static ProxyList ItemsOf(const ObjectProxy* list)
    {
        ProxyList items;
        static_cast<const CompositeObjectProxy*>(list)->Get(items);
        return items;
    }

    // An item with its depth: the top list's items are at depth 1.
    struct Placed {
        ObjectProxy* item;
        int depth;
    };

    struct Shape {
        // How many times the top list can be expanded before no list is left:
        // the greatest depth at which a list occurs (0 for none).
        int depth = 0;
        // The shallowest non-list item, which makes the tree irregular when it
        // lies no deeper than `depth`.
        const ObjectProxy* shallowestLeaf = nullptr;
        int shallowestLeafDepth = 0;
    };

    static Shape MeasureDepth(const ProxyList& top)
    {
        Shape shape;
        WorkList<Placed> pending;
        pending.reserve(top.size());
        for (ObjectProxy* item : top) pending.push_back({item, 1});
        while (!pending.empty()) {
            const Placed next = pending.back();
            pending.pop_back();
            if (!IsListItem(next.item)) {
                if (!shape.shallowestLeaf || next.depth < shape.shallowestLeafDepth) {
                    shape.shallowestLeaf = next.item;
                    shape.shallowestLeafDepth = next.depth;
                }
                continue;
            }
            if (next.depth > shape.depth) shape.depth = next.depth;
            for (ObjectProxy* child : ItemsOf(next.item)) pending.push_back({child, next.depth + 1});
        }
        return shape;
    }

    // The top list expanded `times` times: every item at depth times + 1, and
    // every non-list item above that depth in its place, in depth-first order.
    static ProxyList Expand(const ProxyList& top, int times)
    {
        ProxyList result;
        WorkList<Placed> pending;
        pending.reserve(top.size());
        // Pushed in reverse so that items leave the stack left to right.
        for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, 1});
        while (!pending.empty()) {
            const Placed next = pending.back();
            pending.pop_back();
            if (next.depth > times || !IsListItem(next.item)) {
                result.push_back(next.item);
                continue;
            }
            const ProxyList children = ItemsOf(next.item);
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, next.depth + 1});
        }
        return result;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(FlattenListNodeLogic)

} // namespace Korvel::ListManagement
