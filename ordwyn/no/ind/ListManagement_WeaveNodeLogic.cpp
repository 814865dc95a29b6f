// Weave: list 0 is `List0`; lists 1, 2, ... are the non-empty ports whose
// names begin with the `List1` input's name, in the order the host's
// by-name list of all ports gives (an empty one takes no number). `Pattern`
// names the list to take the next item from, used cyclically; without a
// pattern every list is visited once in turn. A null entry names list 0; any
// other entry names the list at its magnitude modulo the number of lists.
// Weaving stops the first time the named list has no item left, even when
// others still hold some. Empty `List0`: an empty `List`, whatever the other
// lists hold. `List` is always added; no message.
#include "ListManagement_WeaveNodeLogic.h"

#include <cstdint>

namespace Korvel::ListManagement {

namespace {

// The list a pattern entry names among `count` lists (a null reads 0: list
// 0). The magnitude is taken in unsigned arithmetic, so the smallest integer
// reduces as 2^31 does.
std::size_t Selector(const ObjectProxy* entry, std::size_t count)
{
    const int value = Rule::IntegerObjectProxy::GetInteger(entry);
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    const std::uint32_t magnitude = value < 0 ? 0u - bits : bits;
    return magnitude % count;
}

} // namespace

ProxyList WeaveFamily(const ProxyList& list0, const UString& familyName, const PortInputs& ports,
                      const ProxyList& pattern)
{
    std::vector<const ProxyList*, Memory::SMAlloc<const ProxyList*>> lists{&list0};
    for (const PortInput& port : ports)
        if (port.first.starts_with(familyName) && !port.second.empty()) lists.push_back(&port.second);

    ProxyList woven;
    if (!list0.empty()) {
        const std::size_t count = lists.size();
        const std::size_t selectors = pattern.empty() ? count : pattern.size();
        std::vector<std::size_t, Memory::SMAlloc<std::size_t>> next(count, 0);
        // Each turn takes one item or ends the weave, so this ends once the
        // items run out at the latest.
        for (std::size_t cursor = 0;; cursor = cursor + 1 == selectors ? 0 : cursor + 1) {
            const std::size_t j = pattern.empty() ? cursor : Selector(pattern[cursor], count);
            const ProxyList& list = *lists[j];
            if (next[j] == list.size()) break;
            woven.push_back(list[next[j]++]);
        }
    }
    return woven;
}

class WeaveNodeLogic final : public WeaveLogic<WeaveNodeTemplate, PortOrder::ByName> {};

ORDWYN_REGISTER_NODE_LOGIC(WeaveNodeLogic)

} // namespace Korvel::ListManagement
