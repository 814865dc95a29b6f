// Union: the items of `SetA`, then those of `SetB`, each kept only when it
// is similar (the host's similarity) to no item kept before it, so repeats
// within `SetA` go too. Nested lists are compared whole. `SetA` or `SetB`
// empty: no output at all.
#include "Toolkit.h"

namespace Korvel::ListManagement {

class UnionNodeLogic final : public ListNode {
    using T = UnionNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput setA = ReadInput(helper, T::GetSetAInputName());
        const PortInput setB = ReadInput(helper, T::GetSetBInputName());
        if (setA.second.empty() || setB.second.empty()) return;

        // Each candidate is held against the items kept so far that the
        // index finds possibly similar to it.
        ProxyList kept;
        SimilarityIndex index(setA.second.size() + setB.second.size());
        auto keep = [&](ObjectProxy* candidate) {
            const std::size_t earlier = FirstSimilar(index, candidate);
            if (earlier != kNoMatch) return;
            index.Add(candidate);
            kept.push_back(candidate);
        };
        ForEachProbe(index, setA.second, keep);
        ForEachProbe(index, setB.second, keep);
        AddOutput(helper, T::GetUnionOutputName(), std::move(kept));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(UnionNodeLogic)

} // namespace Korvel::ListManagement
