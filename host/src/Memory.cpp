// Counted allocation: each block carries a header naming the budget it was
// charged to, so it is credited back to the same one whenever it is freed.
#include "Arena.h"
#include "Context.h"

#include "Korvel/Checking.h"
#include "Korvel/Memory.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Korvel::Runtime {

Context& CurrentContext() noexcept
{
    // Read for every proxy made and every counted allocation. The initial-exec
    // model reads it straight off the thread pointer instead of calling
    // __tls_get_addr; the host runtime is linked by its embedders, not opened
    // late, so its few bytes fit the static TLS block.
    __attribute__((tls_model("initial-exec"))) thread_local Context context;
    return context;
}

Arena& CurrentArena()
{
    Arena* arena = CurrentContext().arena;
    if (!arena) ERROR_assertion_failed(__FILE__, "%s", "a proxy was requested outside of an evaluation");
    return *arena;
}

namespace {
std::string MiB(std::size_t bytes);
}

void CheckFits(std::size_t bytes)
{
    Budget* budget = CurrentContext().budget;
    if (budget && (bytes > budget->limit || budget->used > budget->limit - bytes))
        throw Memory::OutOfMemory("out of memory: the evaluation needs more than its limit of " + MiB(budget->limit));
}

namespace {

struct alignas(std::max_align_t) Header {
    Budget* budget;
    std::size_t bytes;
};

std::string MiB(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

} // namespace

} // namespace Korvel::Runtime

namespace Korvel::Memory {

void* CppMemory::Allocate(std::size_t bytes)
{
    using Runtime::Header;
    Runtime::Budget* budget = Runtime::CurrentContext().budget;
    if (budget) {
        ++budget->allocations;
        if (budget->failAt != 0 && budget->allocations == budget->failAt)
            throw OutOfMemory("out of memory: allocation " + std::to_string(budget->allocations) + " failed");
        if (bytes > budget->limit || budget->used > budget->limit - bytes)
            throw OutOfMemory("out of memory: the evaluation needs more than its limit of " + Runtime::MiB(budget->limit));
    }
    if (bytes > static_cast<std::size_t>(-1) - sizeof(Header)) throw OutOfMemory("out of memory: allocation too large");
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
    if (!header) throw OutOfMemory("out of memory: the system refused " + Runtime::MiB(bytes));
    header->budget = budget;
    header->bytes = bytes;
    if (budget) budget->used += bytes;
    return header + 1;
}

void CppMemory::Deallocate(void* p, std::size_t) noexcept
{
    if (!p) return;
    auto* header = static_cast<Runtime::Header*>(p) - 1;
    if (header->budget) header->budget->used -= header->bytes;
    std::free(header);
}

} // namespace Korvel::Memory

namespace Korvel::Runtime {

void* Arena::Bump(std::size_t bytes)
{
    constexpr std::size_t align = alignof(std::max_align_t);
    bytes = (bytes + align - 1) & ~(align - 1);
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        std::size_t size = blocks_.empty() ? 16u << 10 : blocks_.back().size * 2;
        if (size > (4u << 20)) size = 4u << 20;
        if (size < bytes) size = bytes;
        blocks_.reserve(blocks_.size() + 1);
        auto* data = static_cast<std::byte*>(Memory::CppMemory::Allocate(size));
        blocks_.push_back({data, size});
        next_ = data;
        end_ = data + size;
    }
    void* place = next_;
    next_ += bytes;
    return place;
}

void Arena::Release() noexcept
{
    for (auto it = owners_.rbegin(); it != owners_.rend(); ++it) (*it)->~ObjectProxy();
    owners_.clear();
    owners_.shrink_to_fit();
    for (const Block& block : blocks_) Memory::CppMemory::Deallocate(block.data, block.size);
    blocks_.clear();
    blocks_.shrink_to_fit();
    next_ = end_ = nullptr;
}

} // namespace Korvel::Runtime
