// PartitionList: for every integer s on `Size`, divides `List` into s parts
// of ceil(n / s) items each (the last parts shorter or empty) and hands one
// entry per size to `Result`, in port order: the list of the s parts.
// Empty list: no output, sizes unread. No size: the items pass through.
// A size of 0 is an error on `Size` (no output), even beside valid sizes; a
// null size gives a null list entry, a negative size an empty entry.
// Parts and entries are new lists typed after the first item of `List`;
// the items in them are the very proxies that arrived.
#include "Toolkit.h"

#include <cmath>
#include <cstdint>

namespace Korvel::ListManagement {

namespace {
constexpr MessageText kZeroSize{"ListManagement::PartitionListNode 1", "Partition size can not be 0.",
                                "ListManagement -> PartitionListNode"};
} // namespace

class PartitionListNodeLogic final : public LeavesDefaultsUnchanged<ListNode> {
    using T = PartitionListNodeTemplate;

public:
    void Execute(NodeExecutionHelper* helper) override
    {
        const PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput sizes = ReadInput(helper, T::GetSizeInputName());
        const ProxyList& items = list.second;
        if (items.empty()) return;
        if (sizes.second.empty()) {
            AddOutput(helper, T::GetResultOutputName(), items);
            return;
        }
        for (const ObjectProxy* size : sizes.second) {
            // Deliberate null test: a null size is no 0 here (it gives a null entry).
            if (!size->isNull && IntegerValue(size) == 0) {
                ReportPortError(helper, T::GetSizeInputName(), __FILE__, kZeroSize);
                return;
            }
        }

        const Identifier type = items.front()->GetIdentifier();
        const std::int64_t n = static_cast<std::int64_t>(items.size());
        ProxyList result;
        result.reserve(sizes.second.size());
        for (const ObjectProxy* size : sizes.second) {
            if (size->isNull) {
                result.push_back(ObjectProxyUtility::GetNull(NewList(helper, type, {})));
                continue;
            }
            const int parts = IntegerValue(size);
            ProxyList entry;
            if (parts > 0) {
                // Bounds in 64 bits: part index times part length can pass 2^31.
                const std::int64_t length =
                    static_cast<int>(std::ceil(static_cast<double>(n) / static_cast<double>(parts)));
                entry.reserve(static_cast<std::size_t>(parts));
                for (std::int64_t i = 0; i < parts; ++i) {
                    const std::int64_t begin = std::min(i * length, n);
                    const std::int64_t end = std::min(begin + length, n);
                    entry.push_back(NewList(helper, type, ProxyList(items.begin() + begin, items.begin() + end)));
                }
            }
            result.push_back(NewList(helper, type, entry));
        }
        AddOutput(helper, T::GetResultOutputName(), std::move(result));
    }
};

ORDWYN_REGISTER_NODE_LOGIC(PartitionListNodeLogic)

} // namespace Korvel::ListManagement
