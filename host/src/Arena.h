#pragma once
// Proxies of one evaluation are placed in blocks and released together, so
// creating a proxy costs no heap allocation of its own.
#include "Korvel/Memory.h"
#include "Korvel/Rule/ObjectProxy.h"

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace Korvel::Runtime {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { Release(); }

    // Lists and strings own memory, so they are destroyed at Release; the
    // other proxies hold plain values and are simply dropped with the blocks.
    template <class T, class... Args> T* Make(Args&&... args)
    {
        static_assert(alignof(T) <= kAlignment);
        constexpr bool owning = std::is_same_v<T, Rule::CompositeObjectProxy> || std::is_same_v<T, Rule::StringObjectProxy>;
        // Room first, so that recording the new object cannot throw; grown
        // geometrically (reserve alone would grow by one, copying every time).
        if constexpr (owning)
            if (owners_.size() == owners_.capacity()) owners_.reserve(owners_.empty() ? 64 : 2 * owners_.capacity());
        T* object = new (Bump(sizeof(T))) T(std::forward<Args>(args)...);
        if constexpr (owning) owners_.push_back(object);
        return object;
    }

    // A proxy of `kind` with a zero value (0, false, "", no items). `type`
    // names a list's or an object's type; the scalars have their own. Null
    // for a value that is no kind.
    Rule::ObjectProxy* MakeZero(Rule::ObjectProxy::Kind kind, const Rule::Identifier& type);

    void Release() noexcept;

    // A block of `bytes` for the counted allocator, with the size word it
    // reads on a free before it (marked kPlaced); null for a block too large
    // to sit well among proxies, which the heap serves instead.
    void* Place(std::size_t bytes);
    static constexpr std::size_t kPlaced = std::size_t(1) << (8 * sizeof(std::size_t) - 1);
    static constexpr std::size_t kPlacedAtMost = 4u << 10;

    // Every proxy needs no more; a finer step than malloc's keeps a 16-byte
    // integer at 16 bytes.
    static constexpr std::size_t kAlignment = 8;

private:
    void* Bump(std::size_t bytes);

    struct Block {
        std::byte* data;
        std::size_t size;
    };
    std::vector<Block, Memory::SMAlloc<Block>> blocks_;
    std::vector<Rule::ObjectProxy*, Memory::SMAlloc<Rule::ObjectProxy*>> owners_;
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
