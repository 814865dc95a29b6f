// DeleteConsecutiveItems: collapses every run of similar neighbouring items
// of `ListInput` to its first item (`ListOutput`) and gives the number of
// items removed as a new integer (`Count`). With `Wrap` true the list is a
// ring: the last item is also compared once with the first. A null or
// missing `Wrap` is false. Empty list: neither output.
#include "ListManagement_DeleteConsecutiveItemsNodeLogic.h"

namespace Korvel::ListManagement {

namespace {
// Adds one without overflowing into undefined behaviour.
void CountOne(int& count) noexcept { count = static_cast<int>(static_cast<unsigned>(count) + 1u); }
} // namespace

void DeleteConsecutiveSimilar(bool wrapAround, ProxyList& list, int& count)
{
    if (list.empty()) return;
    // One compacting pass: `head` is the first item of the current run, and
    // each later item is compared with it, as removing the neighbour and
    // comparing again would do, without moving the tail on every removal.
    std::size_t head = 0;
    for (std::size_t next = 1; next < list.size(); ++next) {
        if (ObjectProxyUtility::IsSimilar(list[head], list[next])) {
            CountOne(count);
        } else {
            list[++head] = list[next];
        }
    }
    list.resize(head + 1);
    if (wrapAround && list.size() >= 2 && ObjectProxyUtility::IsSimilar(list.front(), list.back())) {
        list.pop_back();
        CountOne(count);
    }
}

class DeleteConsecutiveItemsNodeLogic final
    : public DeleteConsecutiveItemsLogic<DeleteConsecutiveItemsNodeTemplate, ListNode> {};

ORDWYN_REGISTER_NODE_LOGIC(DeleteConsecutiveItemsNodeLogic)

} // namespace Korvel::ListManagement
