#pragma once
#include "Korvel/Export.h"
// Host memory services. Every working sequence of a node allocates through
// CppMemory (by way of SMAlloc), so the host can account for and bound what
// one evaluation uses.
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#pragma GCC visibility push(default)

namespace Korvel::Memory {

// The host's out-of-memory error: thrown when an evaluation exceeds its
// memory limit or an allocation fails.
class KORVEL_API OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

struct KORVEL_API CppMemory {
    static void* Allocate(std::size_t bytes);
    static void Deallocate(void* p, std::size_t bytes) noexcept;
};

template <class T> struct SMAlloc {
    using value_type = T;
    SMAlloc() noexcept = default;
    template <class U> SMAlloc(const SMAlloc<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw OutOfMemory("out of memory: allocation size overflows");
        return static_cast<T*>(CppMemory::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { CppMemory::Deallocate(p, n * sizeof(T)); }
    template <class U> bool operator==(const SMAlloc<U>&) const noexcept { return true; }
};

template <class T> using SharedPtr = std::shared_ptr<T>;

} // namespace Korvel::Memory

#pragma GCC visibility pop
