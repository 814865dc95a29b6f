// Counted allocation: each block carries a header naming the budget it was
// charged to, so it is credited back to the same one whenever it is freed.
#include "Arena.h"
#include "Context.h"

#include "Korvel/Memory.h"
#include "Korvel/Runtime/Runtime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>

namespace Korvel::Runtime {

namespace {

struct alignas(std::max_align_t) Header {
    Budget* budget;
    std::size_t bytes;
};
// A free reads the size word just before the block first: a block placed in
// an arena has that word alone.
static_assert(offsetof(Header, bytes) + sizeof(std::size_t) == sizeof(Header));
static_assert(sizeof(Header) == kBlockHeaderBytes);

std::string MiB(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// Small blocks freed by a thread, kept for its next blocks of the same size
// class: a singular node's output map, for one, is made and dropped once per
// combination, and the C library's allocator costs more than the node's own
// work there. Under AddressSanitizer every block goes back to the library,
// so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepSmallBlocks = false;
#else
constexpr bool kKeepSmallBlocks = true;
#endif
constexpr std::size_t kClassBytes = 16;
constexpr std::size_t kClasses = 8; // blocks of up to 128 bytes
constexpr std::size_t kKeptPerClass = 256;

bool Keepable(std::size_t bytes) noexcept { return kKeepSmallBlocks && bytes <= kClasses * kClassBytes; }

// Large blocks (an arena's) freed by a thread, kept for its next ones of
// the same size, up to kKeptLargeBytes in all: the system hands out fresh
// pages zeroed, one fault each, which for an input of a million strings
// costs more than making the proxies. An embedder that wants the memory back
// between evaluations calls ReleaseKeptMemory.
constexpr std::size_t kKeptLarge = 16;
constexpr std::size_t kKeptLargeBytes = std::size_t(64) << 20;
std::size_t SizeClass(std::size_t bytes) noexcept { return bytes == 0 ? 0 : (bytes - 1) / kClassBytes; }

struct SmallBlocks {
    struct Kept {
        Kept* next;
    };
    Kept* head[kClasses];
    std::uint32_t count[kClasses];
    Header* large[kKeptLarge];
    std::size_t largeCount;
    std::size_t largeBytes;
    bool guarded; // the guard that drains them at the thread's end is made
    bool closed;  // it has run: blocks freed after it go back to the library

    Header* Take(std::size_t sizeClass) noexcept
    {
        Kept* kept = head[sizeClass];
        if (!kept) return nullptr;
        head[sizeClass] = kept->next;
        --count[sizeClass];
        return reinterpret_cast<Header*>(kept) - 1;
    }
    bool Keep(Header* header, std::size_t sizeClass) noexcept;
    // A kept block of `bytes`; when none is, the kept ones are of sizes no
    // longer asked for and go back, so that keeping never adds to a peak.
    Header* TakeLarge(std::size_t bytes) noexcept
    {
        for (std::size_t i = 0; i < largeCount; ++i)
            if (large[i]->bytes == bytes) {
                Header* header = large[i];
                large[i] = large[--largeCount];
                largeBytes -= bytes;
                return header;
            }
        DrainLarge();
        return nullptr;
    }
    void DrainLarge() noexcept
    {
        while (largeCount > 0) std::free(large[--largeCount]);
        largeBytes = 0;
    }
    bool KeepLarge(Header* header) noexcept;
    void Drain() noexcept
    {
        for (std::size_t c = 0; c < kClasses; ++c)
            while (Header* header = Take(c)) std::free(header);
        DrainLarge();
    }
};

// Plain data, so that reading it needs no initialization check; the guard
// below, made on a thread's first kept block, empties it when the thread ends.
constinit __attribute__((tls_model("initial-exec"))) thread_local SmallBlocks keptBlocks{};

struct SmallBlocksGuard {
    ~SmallBlocksGuard()
    {
        keptBlocks.closed = true;
        keptBlocks.Drain();
    }
};

void Guard(bool& guarded)
{
    if (!guarded) {
        thread_local SmallBlocksGuard guard;
        guarded = true;
    }
}

bool SmallBlocks::KeepLarge(Header* header) noexcept
{
    if (!kKeepSmallBlocks || closed || largeCount == kKeptLarge || largeBytes + header->bytes > kKeptLargeBytes) return false;
    Guard(guarded);
    large[largeCount++] = header;
    largeBytes += header->bytes;
    return true;
}

bool SmallBlocks::Keep(Header* header, std::size_t sizeClass) noexcept
{
    if (closed || count[sizeClass] == kKeptPerClass) return false;
    Guard(guarded);
    auto* kept = reinterpret_cast<Kept*>(header + 1);
    kept->next = head[sizeClass];
    head[sizeClass] = kept;
    ++count[sizeClass];
    return true;
}

} // namespace

void ReleaseKeptMemory() noexcept { keptBlocks.Drain(); }

void AdviseHugePages(void* data, std::size_t bytes) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void ThrowOverLimit(const Budget& budget)
{
    throw Memory::OutOfMemory("out of memory: the evaluation needs more than its limit of " + MiB(budget.limit));
}

} // namespace Korvel::Runtime

namespace Korvel::Memory {

void* CppMemory::Allocate(std::size_t bytes) { return Runtime::AllocateCounted(bytes, false); }

void CppMemory::Deallocate(void* p, std::size_t bytes) noexcept { Runtime::DeallocateCounted(p, bytes); }

} // namespace Korvel::Memory

namespace Korvel::Runtime {

void* AllocateCounted(std::size_t bytes, bool filled)
{
    using Memory::OutOfMemory;
    Runtime::Budget* budget = Runtime::CurrentContext().budget;
    if (budget) {
        ++budget->allocations;
        Runtime::Step(budget, 1 + (bytes >> 6)); // a large block is filled before the next one
        if (budget->failAt != 0 && budget->allocations == budget->failAt)
            throw OutOfMemory("out of memory: allocation " + std::to_string(budget->allocations) + " failed");
        Runtime::CheckFits(*budget, bytes);
    }
    if (Runtime::Arena* arena = Runtime::placeNextInArena) {
        // Counted already: the arena's blocks are charged to the budget.
        Runtime::placeNextInArena = nullptr;
        if (void* placed = arena->Place(bytes)) return placed;
    }
    if (bytes > static_cast<std::size_t>(-1) - sizeof(Header)) throw OutOfMemory("out of memory: allocation too large");
    Header* header = nullptr;
    if (Runtime::Keepable(bytes)) {
        // Every block of a class has the room of its largest size.
        const std::size_t sizeClass = Runtime::SizeClass(bytes);
        header = Runtime::keptBlocks.Take(sizeClass);
        if (!header)
            header = static_cast<Header*>(std::malloc(sizeof(Header) + (sizeClass + 1) * Runtime::kClassBytes));
    } else if (sizeof(Header) + bytes >= Runtime::kHugePage) {
        // Aligned, so that huge pages can serve the whole block. A block this
        // large is at least half filled (a vector grown by doubling, a list
        // reserved whole): a fault per 4 KiB page costs more than its filling.
        void* block = Runtime::keptBlocks.TakeLarge(bytes);
        if (block) {
            header = static_cast<Header*>(block);
        } else if (::posix_memalign(&block, Runtime::kHugePage, sizeof(Header) + bytes) == 0) {
            header = static_cast<Header*>(block);
            if (filled || bytes >= 4 * Runtime::kHugePage) Runtime::AdviseHugePages(block, sizeof(Header) + bytes);
        }
    } else {
        header = static_cast<Header*>(std::malloc(sizeof(Header) + bytes));
    }
    if (!header) throw OutOfMemory("out of memory: the system refused " + Runtime::MiB(bytes));
    header->budget = budget;
    header->bytes = bytes;
    if (budget) budget->used += bytes;
    return header + 1;
}

void DeallocateCounted(void* p, std::size_t) noexcept
{
    if (!p) return;
    if (static_cast<const std::size_t*>(p)[-1] & Runtime::Arena::kPlaced) return;
    auto* header = static_cast<Runtime::Header*>(p) - 1;
    if (header->budget) header->budget->used -= header->bytes;
    if (Runtime::Keepable(header->bytes) && Runtime::keptBlocks.Keep(header, Runtime::SizeClass(header->bytes)))
        return;
    // Only blocks made huge-page aligned, so that a kept one serves as new.
    if (sizeof(Runtime::Header) + header->bytes >= Runtime::kHugePage && Runtime::keptBlocks.KeepLarge(header)) return;
    std::free(header);
}

} // namespace Korvel::Runtime
