// Identifiers are interned for the life of the process.
#include "Korvel/Rule/Identifier.h"

#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Korvel::Rule {

namespace {
using detail::InternedName;

// The names by number, in chunks of 1, 2, 4, ... entries: a chunk once made
// never moves, so that Numbered reads without the lock.
constexpr unsigned kChunks = 32;
std::atomic<std::atomic<const InternedName*>*> chunks[kChunks];

// Chunk c starts at number 2^c - 1: 0 is in chunk 0, 1 and 2 in chunk 1, 3 to 6 in chunk 2.
unsigned ChunkOf(std::uint32_t number) noexcept { return static_cast<unsigned>(std::bit_width(std::uint64_t(number) + 1)) - 1; }
// For number 5, 5 + 1 = 6 less chunk 2's size of 4 gives place 2.
std::size_t PlaceIn(std::uint32_t number, unsigned chunk) noexcept { return std::uint64_t(number) + 1 - (std::uint64_t(1) << chunk); }

const InternedName* Intern(std::string_view name)
{
    static std::mutex mutex;
    // Never freed: identifiers outlive everything.
    static auto* names = new std::unordered_map<std::string_view, std::unique_ptr<InternedName>>();
    std::lock_guard lock(mutex);
    if (auto it = names->find(name); it != names->end()) return it->second.get();
    // Entries are never erased, so the size before insertion is the next unused number, from 0 up.
    const std::uint32_t number = static_cast<std::uint32_t>(names->size());
    const unsigned chunk = ChunkOf(number);
    // Relaxed is enough here because writers hold the mutex; the release store lets Numbered see
    // the zeroed entries.
    if (!chunks[chunk].load(std::memory_order_relaxed))
        chunks[chunk].store(new std::atomic<const InternedName*>[std::size_t(1) << chunk](), std::memory_order_release);
    auto interned = std::make_unique<InternedName>(InternedName{std::string(name), number});
    const InternedName* made = interned.get();
    // The key views the string inside the heap entry, which stays put when its owning pointer
    // moves; a view of the caller's text could dangle.
    names->emplace(made->name, std::move(interned));
    chunks[chunk].load(std::memory_order_relaxed)[PlaceIn(number, chunk)].store(made, std::memory_order_release);
    return made;
}
} // namespace

Identifier::Identifier() : name_(Intern("")) {}
Identifier::Identifier(std::string_view name) : name_(Intern(name)) {}

// The number must be one Intern has given out: a chunk not yet made loads as null and is indexed
// here unchecked.
Identifier Identifier::Numbered(std::uint32_t number) noexcept
{
    const unsigned chunk = ChunkOf(number);
    return Identifier(chunks[chunk].load(std::memory_order_acquire)[PlaceIn(number, chunk)].load(std::memory_order_acquire));
}

namespace Types {
// Interned on the first call; later calls copy id without taking Intern's mutex.
Identifier Object() { static const Identifier id("Object"); return id; }
Identifier Integer() { static const Identifier id("Integer"); return id; }
Identifier Double() { static const Identifier id("Double"); return id; }
Identifier Boolean() { static const Identifier id("Boolean"); return id; }
Identifier String() { static const Identifier id("String"); return id; }
Identifier List() { static const Identifier id("List"); return id; }
} // namespace Types

} // namespace Korvel::Rule
