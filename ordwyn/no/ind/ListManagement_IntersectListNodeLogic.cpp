// IntersectList: the items of `list1`, in order, that find a partner in
// `list2`: the first `list2` item not yet taken that is similar (the host's
// similarity) to it. Each `list2` item partners at most one `list1` item, so
// repeats come out as often as both lists hold them. Nested lists are
// compared whole. Either list empty: an empty `intersection`, still added.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class IntersectListNodeLogic : public INodeLogic {
public:
    ExecutionProcess GetExecutionProcess() const override { return WholeLists; }

    void Execute(NodeExecutionHelper* helper) override
    {
        using T = IntersectListNodeTemplate;
        const PortInput list1 = ReadInput(helper, T::Getlist1InputName());
        const PortInput list2 = ReadInput(helper, T::Getlist2InputName());
        AddOutput(helper, T::GetintersectionOutputName(), Intersect(list1.second, list2.second));
    }

    ~IntersectListNodeLogic() override = default;

private:
    static ProxyList Intersect(const ProxyList& kept, const ProxyList& partners)
    {
        ProxyList result;
        if (kept.empty() || partners.empty()) return result;
        // The partners not yet taken, as a chain in list order: a taken one
        // is unlinked, so later scans never visit it again.
        const std::size_t end = partners.size();
        std::vector<std::size_t, Memory::SMAlloc<std::size_t>> following(end);
        for (std::size_t i = 0; i < end; ++i) following[i] = i + 1;
        std::size_t first = 0;
        for (ObjectProxy* x : kept) {
            for (std::size_t previous = end, y = first; y != end; previous = y, y = following[y]) {
                if (!ObjectProxyUtility::IsSimilar(x, partners[y])) continue;
                result.push_back(x);
                (previous == end ? first : following[previous]) = following[y];
                break;
            }
            if (first == end) break; // every partner is taken
        }
        return result;
    }
};

ORDWYN_REGISTER_NODE_LOGIC(IntersectListNodeLogic)

} // namespace Korvel::ListManagement
