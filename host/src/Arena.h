#pragma once
// Proxies of one evaluation are placed in blocks and released together, so
// creating a proxy costs no heap allocation of its own.
#include "Context.h"
#include "Korvel/Memory.h"
#include "Korvel/Rule/ObjectProxy.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvel::Runtime {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { Release(); }

    // Lists and strings own memory, so they are destroyed at Release, which
    // finds them by walking the blocks (each proxy's class gives its size);
    // the other proxies hold plain values and are simply dropped with the
    // blocks. No list of them is kept: that would take 8 bytes a proxy.
    template <class T, class... Args> T* Make(Args&&... args)
    {
        static_assert(alignof(T) <= kAlignment);
        static_assert(Rounded(sizeof(T)) == SizeOfClass(T::ThisClassId), "a proxy class the walk does not know");
        void* place = Bump(sizeof(T));
        T* object;
        try {
            object = new (place) T(std::forward<Args>(args)...);
        } catch (...) {
            Skip(place, sizeof(T));
            throw;
        }
        // The walk tells a proxy from a placed block by this bit of its
        // first word, the table pointer: never set in a user-space address.
        if (*static_cast<const std::size_t*>(place) & kPlaced) std::abort();
        if constexpr (std::is_same_v<T, Rule::CompositeObjectProxy>) {
            lastList_ = object;
            blocks_.back().owners = true;
        } else if constexpr (std::is_same_v<T, Rule::StringObjectProxy>) {
            if (OwnsText(*object)) blocks_.back().owners = true;
        }
        return object;
    }

    // A proxy of `kind` with a zero value (0, false, "", no items). `type`
    // names a list's or an object's type; the scalars have their own. Null
    // for a value that is no kind.
    Rule::ObjectProxy* MakeZero(Rule::ObjectProxy::Kind kind, const Rule::Identifier& type);

    void Release() noexcept;

    // `bytes` of proxies are to come (counted from above, as closely as the
    // caller can): once the current block is full, the next is taken that
    // large (up to kLargestExpected), so that they fill it to its end. A
    // block taken by doubling ends part filled, and its last huge page is
    // as resident as a full one.
    // What still fits in the current block is not asked of the next.
    void Expect(std::size_t bytes) noexcept { expected_ = bytes - std::min(bytes, static_cast<std::size_t>(end_ - next_)); }

    // A block of `bytes` for the counted allocator, with the size word it
    // reads on a free before it (marked kPlaced); null for a block too large
    // to sit well among proxies, which the heap serves instead. Asked for
    // right after an empty list is made, it is that list's items, and takes
    // the room just after it, without the size word: the list knows its
    // room (CompositeObjectProxy::HoldsRoom) and never frees it.
    void* Place(std::size_t bytes);
    // Marks `bytes` at `room` (a multiple of 8, at least 8) that a list no
    // longer uses as a placed block, for the walk to step over.
    static void Abandon(void* room, std::size_t bytes) noexcept
    {
        *static_cast<std::size_t*>(room) = (bytes - sizeof(std::size_t)) | kPlaced;
    }
    static constexpr std::size_t kPlaced = std::size_t(1) << (8 * sizeof(std::size_t) - 1);
    static constexpr std::size_t kPlacedAtMost = 4u << 10;

    // Every proxy needs no more; a finer step than malloc's keeps a 16-byte
    // integer at 16 bytes.
    static constexpr std::size_t kAlignment = 8;

private:
    // Inline: every proxy is made here, and nearly all fit the current block.
    void* Bump(std::size_t bytes)
    {
        bytes = Rounded(bytes);
        if (static_cast<std::size_t>(end_ - next_) < bytes) return NewBlock(bytes);
        void* place = next_;
        next_ += bytes;
        return place;
    }
    // Takes a block that `bytes` (rounded) fit in, and places them at its start.
    [[gnu::noinline]] void* NewBlock(std::size_t bytes);
    static constexpr std::size_t Rounded(std::size_t bytes) noexcept { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }
    // The room of a proxy of class `id` in a block; 0 for no proxy class.
    static constexpr std::size_t SizeOfClass(OM::ClassId id) noexcept
    {
        switch (id) {
        case Rule::CompositeObjectProxy::ThisClassId: return Rounded(sizeof(Rule::CompositeObjectProxy));
        case Rule::IntegerObjectProxy::ThisClassId: return Rounded(sizeof(Rule::IntegerObjectProxy));
        case Rule::DoubleObjectProxy::ThisClassId: return Rounded(sizeof(Rule::DoubleObjectProxy));
        case Rule::BooleanObjectProxy::ThisClassId: return Rounded(sizeof(Rule::BooleanObjectProxy));
        case Rule::StringObjectProxy::ThisClassId: return Rounded(sizeof(Rule::StringObjectProxy));
        case Rule::TypedObjectProxy::ThisClassId: return Rounded(sizeof(Rule::TypedObjectProxy));
        default: return 0;
        }
    }
    // Marks the room of a proxy whose making failed as a placed block, for
    // the walk to step over.
    static void Skip(void* place, std::size_t bytes) noexcept { Abandon(place, Rounded(bytes)); }

    struct Block {
        std::byte* data;
        std::size_t size;
        std::size_t used; // set when the next block is taken, and at Release for the last
        bool owners = false; // holds a proxy to destroy: a list, or a string whose text is on the heap
    };
    // A string keeps a short text inside itself: destroying it frees nothing.
    static bool OwnsText(const Rule::StringObjectProxy& s) noexcept { return HeapBytes(s.GetText().capacity()) != 0; }
    std::vector<Block, Memory::SMAlloc<Block>> blocks_;
    std::size_t expected_ = 0;
    std::size_t step_ = 0;     // the size of the last block taken by doubling
    Rule::CompositeObjectProxy* lastList_ = nullptr; // the list made last, for Place
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};

// Inline: default inputs and nulls are made per combination.
inline Rule::ObjectProxy* Arena::MakeZero(Rule::ObjectProxy::Kind kind, const Rule::Identifier& type)
{
    using K = Rule::ObjectProxy::Kind;
    switch (kind) {
    case K::Integer: return Make<Rule::IntegerObjectProxy>(0);
    case K::Double: return Make<Rule::DoubleObjectProxy>(0.0);
    case K::Boolean: return Make<Rule::BooleanObjectProxy>(false);
    case K::String: return Make<Rule::StringObjectProxy>("");
    case K::List: return Make<Rule::CompositeObjectProxy>(type);
    case K::Object: return Make<Rule::TypedObjectProxy>(type);
    }
    return nullptr;
}

} // namespace Korvel::Runtime
