// The blocks that an evaluation's proxies are placed in.
#include "Arena.h"

#include "Korvel/Runtime/Runtime.h"

namespace Korvel::Runtime {

void* Arena::Bump(std::size_t bytes)
{
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        std::size_t size = blocks_.empty() ? 16u << 10 : blocks_.back().size * 2;
        if (size > (4u << 20)) size = 4u << 20;
        if (size < bytes) size = bytes;
        blocks_.reserve(blocks_.size() + 1);
        auto* data = static_cast<std::byte*>(Memory::CppMemory::Allocate(size));
        // Once the arena is this large, its next blocks will be filled:
        // huge pages fault once where small ones fault 512 times.
        if (held_ >= kFilledFrom) AdviseHugePages(data, size);
        held_ += size;
        blocks_.push_back({data, size});
        next_ = data;
        end_ = data + size;
    }
    void* place = next_;
    next_ += bytes;
    return place;
}

void* Arena::Place(std::size_t bytes)
{
    if (bytes > kPlacedAtMost) return nullptr;
    auto* size = static_cast<std::size_t*>(Bump(sizeof(std::size_t) + bytes));
    *size = bytes | kPlaced;
    return size + 1;
}

void Arena::Release() noexcept
{
    for (auto it = owners_.rbegin(); it != owners_.rend(); ++it) (*it)->~ObjectProxy();
    owners_.clear();
    owners_.shrink_to_fit();
    for (const Block& block : blocks_) Memory::CppMemory::Deallocate(block.data, block.size);
    blocks_.clear();
    held_ = 0;
    blocks_.shrink_to_fit();
    next_ = end_ = nullptr;
}

} // namespace Korvel::Runtime
