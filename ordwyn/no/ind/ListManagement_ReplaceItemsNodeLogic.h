#pragma once
// ReplaceItems and its revision ReplaceItemsV1: one logic over either template.
#include "Toolkit.h"

namespace Korvel::ListManagement {

inline constexpr MessageText kTooManyItems{"ReplacementItemError", "Replacement items exceed indices provided.",
                                           "ListManagement->Node->ReplaceItems"};

// The places of the non-null `indices` in a list of `length` (at least 1)
// items, in order, into `positions`: folded back into the list when `wrap`,
// refused otherwise when at or beyond its end; a negative index is always
// refused. At the first refused index, reports it on `indicesPort` (from
// `sourceFile`) and returns false.
bool ReplacementPositions(NodeExecutionHelper* helper, const ProxyList& indices, std::size_t length, bool wrap,
                          const UString& indicesPort, const char* sourceFile, IntegerList& positions);

// The replacement on template `T`, whose ports both revisions name alike;
// `Base` says what the revision answers for defaults. Messages go on T's
// ports and carry `sourceFile`, the revision's own.
template <class T, class Base> class ReplaceItemsLogic : public Base {
public:
    explicit ReplaceItemsLogic(const char* sourceFile) noexcept : sourceFile_(sourceFile) {}

    void Execute(NodeExecutionHelper* helper) override
    {
        PortInput list = ReadInput(helper, T::GetListInputName());
        const PortInput item = ReadInput(helper, T::GetItemInputName());
        const PortInput indices = ReadInput(helper, T::GetIndicesInputName());
        const PortInput wrap = ReadInput(helper, T::GetWrapInputName());
        if (list.second.empty() || indices.second.empty() || item.second.empty()) {
            AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
            return;
        }
        if (item.second.size() > indices.second.size()) {
            ReportPortError(helper, T::GetItemInputName(), sourceFile_, kTooManyItems);
            return;
        }
        // Every position is checked before the first write: an error leaves
        // no output, not even the replacements before the offending index.
        // Only the first proxy of `Wrap` counts; none means false.
        IntegerList positions;
        if (!ReplacementPositions(helper, indices.second, list.second.size(), FirstBoolean(wrap, false),
                                  T::GetIndicesInputName(), sourceFile_, positions))
            return;
        Scattered(list.second, positions, item.second);
        AddOutput(helper, T::GetResultOutputName(), std::move(list.second));
    }

private:
    const char* const sourceFile_;
};

} // namespace Korvel::ListManagement
