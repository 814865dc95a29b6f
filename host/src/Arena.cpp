// The blocks that an evaluation's proxies are placed in.
#include "Arena.h"

#include "Context.h"

#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <string>

namespace Korvel::Runtime {

namespace {
constexpr std::size_t kLargestBlock = std::size_t(4) << 20;
constexpr std::size_t kLargestExpected = std::size_t(1) << 30;
} // namespace

void* Arena::NewBlock(std::size_t bytes)
{
    // 16 KiB doubling to 4 MiB, or as large as the proxies expected
    // still to come. A block of 2 MiB or more comes after as much in the
    // blocks before it, or is expected to be filled: its header and it
    // make whole huge pages, which fault once where small pages fault
    // 512 times (and at most one huge page is part filled). An expected
    // block has the size expected: huge pages serve its whole ones, small
    // pages the rest, so that none is resident but for what is filled.
    std::size_t size = std::min(2 * (step_ ? step_ : std::size_t(8) << 10), kLargestBlock);
    if (expected_ > size) {
        size = std::min(Rounded(expected_), kLargestExpected);
    } else {
        step_ = size;
        if (size >= kHugePage) size -= kBlockHeaderBytes;
    }
    if (size < bytes) size = bytes;
    blocks_.reserve(blocks_.size() + 1);
    auto* data = static_cast<std::byte*>(AllocateCounted(size, size + kBlockHeaderBytes >= kHugePage));
    expected_ -= std::min(expected_, size);
    if (!blocks_.empty()) blocks_.back().used = static_cast<std::size_t>(next_ - blocks_.back().data);
    blocks_.push_back({data, size, 0});
    next_ = data;
    end_ = data + size;
    void* place = next_;
    next_ += bytes;
    return place;
}

void* Arena::Place(std::size_t bytes)
{
    if (bytes > kPlacedAtMost) return nullptr;
    Rule::CompositeObjectProxy* list = lastList_;
    lastList_ = nullptr;
    if (list && next_ == reinterpret_cast<std::byte*>(list + 1) && list->Items().capacity() == 0 &&
        bytes == Rounded(bytes) && static_cast<std::size_t>(end_ - next_) >= bytes) {
        void* room = next_;
        next_ += bytes;
        return room;
    }
    auto* size = static_cast<std::size_t*>(Bump(sizeof(std::size_t) + bytes));
    *size = bytes | kPlaced;
    return size + 1;
}

void Arena::Release() noexcept
{
    if (!blocks_.empty()) blocks_.back().used = static_cast<std::size_t>(next_ - blocks_.back().data);
    for (const Block& block : blocks_) {
        if (!block.owners) continue; // nothing in it to destroy: dropped whole
        // Proxies and placed blocks, back to back: a placed block's size
        // word has kPlaced set, a proxy's first word is its table pointer.
        for (std::byte *p = block.data, *end = block.data + block.used; p < end;) {
            const std::size_t word = *reinterpret_cast<const std::size_t*>(p);
            if (word & kPlaced) {
                p += sizeof(std::size_t) + Rounded(word & ~kPlaced);
                continue;
            }
            auto* proxy = std::launder(reinterpret_cast<Rule::ObjectProxy*>(p));
            const OM::ClassId id = proxy->GetClassId();
            p += SizeOfClass(id);
            if (id == Rule::CompositeObjectProxy::ThisClassId) {
                // Its items may sit right after it, in room of their own.
                const auto* list = static_cast<const Rule::CompositeObjectProxy*>(proxy);
                if (list->HoldsRoom()) p += list->Items().capacity() * sizeof(Rule::ObjectProxy*);
                proxy->~ObjectProxy();
            } else if (id == Rule::StringObjectProxy::ThisClassId) {
                if (OwnsText(*static_cast<const Rule::StringObjectProxy*>(proxy))) proxy->~ObjectProxy();
            }
        }
    }
    for (const Block& block : blocks_) DeallocateCounted(block.data, block.size);
    blocks_.clear();
    blocks_.shrink_to_fit();
    step_ = expected_ = 0;
    lastList_ = nullptr;
    next_ = end_ = nullptr;
}

} // namespace Korvel::Runtime
